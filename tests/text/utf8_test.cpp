/*
 * Checks the UTF-8 helpers against each other and against fixed byte strings. One table sends good
 * and malformed input through decode, valid and lossy; encode is then checked by decoding its
 * output. Counting and lowercasing follow, with characters of different byte lengths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace {

using text::utf8::lowercase;
using text::utf8::scalar_count;

// Each bad form reads as its maximal valid prefix, and lossy text puts one U+FFFD for each.
TEST(Utf8, EachBadFormIsOneInvalidSequenceOfItsValidPrefix) {
    struct Case {
        const char* what;
        std::string in;
        std::size_t first_length;  // what decode takes at the start
        bool first_valid;
        std::string lossy;
    };
    // For the surrogate, ED allows only 80 to 9F as its second byte, so A0 ends the prefix after
    // one byte. A0 and 80 then start nothing themselves, which makes three U+FFFD in all.
    for (const auto& c : std::vector<Case>{
             {"ASCII", "a", 1, true, "a"},
             {"two bytes", "\u00E4", 2, true, "\u00E4"},
             {"four bytes", "\U0001F600", 4, true, "\U0001F600"},
             {"last scalar value", "\U0010FFFF", 4, true, "\U0010FFFF"},
             {"lone continuation byte", "\x80z", 1, false, "\uFFFDz"},
             {"overlong two-byte lead", "\xC0\xAF", 1, false, "\uFFFD\uFFFD"},
             {"byte that starts nothing", "\xFF", 1, false, "\uFFFD"},
             {"overlong three bytes", "\xE0\x80\xAF", 1, false, "\uFFFD\uFFFD\uFFFD"},
             {"surrogate", "\xED\xA0\x80", 1, false, "\uFFFD\uFFFD\uFFFD"},
             {"past U+10FFFF", "\xF4\x90\x80\x80", 1, false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
             {"cut short by another character", "\xE6\x9Cz", 2, false, "\uFFFDz"},
             {"cut short by the end", "\xF0\x9F\x98", 3, false, "\uFFFD"},
         }) {
        const auto sequence = text::utf8::decode(c.in, 0);
        EXPECT_EQ(sequence.length, c.first_length) << c.what;
        EXPECT_EQ(sequence.valid, c.first_valid) << c.what;
        // Comparing the whole text with first_valid works because no row has a valid first
        // sequence followed by a bad one; a new row must keep to that.
        EXPECT_EQ(text::utf8::valid(c.in), c.first_valid) << c.what;
        EXPECT_EQ(text::utf8::lossy(c.in), c.lossy) << c.what;
    }
}

TEST(Utf8, EncodeWritesWhatDecodeReads) {
    // These encode to one, two, three, four and four bytes, the last being the highest scalar
    // value.
    for (char32_t cp : {U'a', U'\u00E4', U'\u672C', U'\U0001F600', U'\U0010FFFF'}) {
        std::string out;
        text::utf8::encode(cp, out);
        const auto sequence = text::utf8::decode(out, 0);
        EXPECT_TRUE(sequence.valid) << static_cast<std::uint32_t>(cp);
        // A length equal to the whole output shows that encode wrote one sequence and nothing
        // after it.
        EXPECT_EQ(sequence.length, out.size()) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(sequence.code_point, cp);
    }
}

TEST(ScalarCount, CountsCharactersNotBytes) {
    struct Case {
        std::string in;
        std::size_t count;
    };
    for (const auto& c : std::vector<Case>{
             {"", 0}, {"abc", 3}, {"本文", 2}, {"a\u00E4\U0001F600", 3},  // one, two and four bytes
         }) {
        EXPECT_EQ(scalar_count(c.in), c.count) << c.in;
    }
}

TEST(Lowercase, FullUnicodeAndTheSameInEveryLocale) {
    struct Case {
        std::string in, out;
    };
    // The result can be longer than the input: U+0130 takes two bytes, its lowercase form three. A
    // malformed byte comes out as U+FFFD.
    for (const auto& c : std::vector<Case>{
             {"TXT", "txt"},
             {"ÄRGER", "ärger"},
             {"I", "i"},             // not the dotless ı of a Turkish locale
             {"\u0130", "i\u0307"},  // İ grows by a combining dot
             {"本文", "本文"},
             {"a\xFF", "a\uFFFD"},
         }) {
        EXPECT_EQ(lowercase(c.in), c.out) << c.in;
    }
}

}  // namespace
