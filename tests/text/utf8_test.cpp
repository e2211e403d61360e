#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace {

using text::utf8::lowercase;
using text::utf8::scalar_count;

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
