#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/find.hpp"

namespace {

// The answers must be std::string_view::find's for every start, including the pieces whose
// last byte occurs in the text without the rest of the piece before it.
TEST(Find, AnswersAsStringViewFindFromEveryStart) {
    const std::vector<std::string_view> texts = {
        "", "a", "abcabcab", "ababc", "《あ》《い》", "［＃ここで［＃ここで字下げ終わり］", "ああああ", "\xE3\x80",
    };
    const std::vector<std::string_view> pieces = {
        "", "a", "abc", "bca", "ababc", "《", "》", "［＃", "［＃ここで字下げ終わり］", "あ", "\x80\x8A", "x", "ababcx",
    };
    for (auto text : texts) {
        for (auto piece : pieces) {
            for (std::size_t from = 0; from <= text.size() + 1; ++from) {
                EXPECT_EQ(text::find(text, piece, from), text.find(piece, from))
                    << "'" << text << "' '" << piece << "' from " << from;
            }
            EXPECT_EQ(text::find(text, piece, std::string_view::npos), std::string_view::npos);
            EXPECT_EQ(text::contains(text, piece), text.find(piece) != std::string_view::npos);
        }
    }
}

}  // namespace
