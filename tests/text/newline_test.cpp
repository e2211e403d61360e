/*
 * Runs texts with mixed CR, LF and CRLF through the copying and the in-place normalizer, which
 * must agree, and checks where line splitting cuts and what it leaves inside a line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/newline.hpp"

namespace {

using text::newline::normalize_newline_code;
using text::newline::split_lines;

TEST(NormalizeNewlineCode, EveryLineEndBecomesLf) {
    struct Case {
        std::string in, out;
    };
    // CRLF counts as one line end and a lone CR as another, so "\r\r\n" gives two LFs, not three.
    for (const auto& c : std::vector<Case>{
             {"a\r\nb\rc\n", "a\nb\nc\n"},
             {"\r\r\n", "\n\n"},
             {"\n\r", "\n\n"},
             {"\r", "\n"},
             {"", ""},
             {"本文\r\n", "本文\n"},
             {"ab\r\ncd\r\n\r\nef\rgh", "ab\ncd\n\nef\ngh"},
             {"no line end", "no line end"},
         }) {
        EXPECT_EQ(normalize_newline_code(c.in), c.out) << c.in;
        std::string own = c.in;
        text::newline::normalize_newline_code_in_place(own);
        EXPECT_EQ(own, c.out) << c.in;
    }
}

TEST(SplitLines, FinalLineFeedStartsNoLineAndCrBeforeLfGoes) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_lines(""), Lines{});
    EXPECT_EQ(split_lines("\n"), Lines{""});
    EXPECT_EQ(split_lines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(split_lines("a\r\nb\n"), (Lines{"a", "b"}));
    // Without an LF after it, a CR ends no line and stays in the text.
    EXPECT_EQ(split_lines("a\rb"), Lines{"a\rb"});
    EXPECT_EQ(split_lines("a\r"), Lines{"a\r"});
}

}  // namespace
