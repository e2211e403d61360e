/*
 * Checks that each legal text carries the digest of its own content and keeps the fixed layout of
 * title, blank line, numbered sections and closing date line.
 */
#include <gtest/gtest.h>

#include "legal/legal_texts.hpp"

namespace {

TEST(LegalTexts, DigestIsSha256OfTheExactBytes) {
    // A published test vector anchors the hash function, without which the next two comparisons
    // would only show that it agrees with itself.
    EXPECT_EQ(legal::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(legal::terms_of_use().sha256_hex, legal::sha256_hex(legal::terms_of_use().content));
    EXPECT_EQ(legal::privacy_policy().sha256_hex, legal::sha256_hex(legal::privacy_policy().content));
    EXPECT_NE(legal::terms_of_use().sha256_hex, legal::privacy_policy().sha256_hex);
}

struct Shape {
    const legal::LegalText* text;
    std::string_view first_line;
};

TEST(LegalTexts, HaveTheirTitleBlankLineNumberedSectionsAndNoFinalLineFeed) {
    for (auto c : {Shape{&legal::terms_of_use(), "利用規約 (ver2.0.0)"},
                   Shape{&legal::privacy_policy(), "プライバシーポリシー (ver2.0.0)"}}) {
        std::string_view content = c.text->content;
        EXPECT_TRUE(content.starts_with(std::string(c.first_line) + "\n\n")) << c.first_line;
        EXPECT_EQ(content.find('\r'), std::string_view::npos);
        EXPECT_NE(content.back(), '\n');
        EXPECT_NE(content.find("\n1. "), std::string_view::npos);
        EXPECT_NE(content.find("\n2. "), std::string_view::npos);
        // The search finds the last line feed, and the line starts one past it. As the text may
        // not end in a line feed, this line is not empty.
        auto last_line = content.substr(content.rfind('\n') + 1);
        EXPECT_NE(last_line.find("年"), std::string_view::npos) << last_line;  // a date
    }
}

}  // namespace
