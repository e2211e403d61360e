/*
 * Checks how Aozora text is turned into a document with title, author, colophon and sections. Most
 * cases parse a short text and compare a compact one-line rendering per section, so section
 * borders and element structure are checked together. The final test covers the error returned for
 * malformed ruby.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_shape.hpp"
#include "importer/formats/aozora/document.hpp"

namespace {

using importer::core::vrt_document::VrtIrDocument;
using importer::formats::aozora::parser::parse_to_document;

// "title (level): elements" per section, one per line.
std::string sections(const VrtIrDocument& document) {
    std::string out;
    for (const auto& s : document.sections)
        out += fmt::format("{} ({}): {}\n", s.title, s.level, shape::of(s.elements));
    return out;
}

TEST(ParseToDocument, TitleAndAuthorAreTheFirstTwoNonBlankLines) {
    auto document = parse_to_document("作品名\n著者名\n\n本文");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, "作品名");
    EXPECT_EQ(document->author, "著者名");
    EXPECT_FALSE(document->colophon);
    EXPECT_FALSE(document->root);
    // Title and author lines also stay in the body, and the blank line becomes an empty paragraph.
    EXPECT_EQ(sections(*document), "はじめに (0): P(\"作品名\"), P(\"著者名\"), P(), P(\"本文\")\n");

    struct Case {
        std::string_view text;
        std::optional<std::string> title, author;
    };
    // A line with an annotation uses up its slot but gives no value, so the first case has an
    // author and no title. Lines of ideographic spaces or tabs count as blank, while spaces around
    // a title are kept.
    for (const auto& c : std::vector<Case>{
             {"［＃ここから２字下げ］\n著者\n本文", std::nullopt, "著者"},
             {"　　\n \t\n　作品名 \n\n著者［＃注］\n", "　作品名 ", std::nullopt},
             {"題だけ", "題だけ", std::nullopt},
             {"", std::nullopt, std::nullopt},
         }) {
        auto parsed = parse_to_document(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->title, c.title) << c.text;
        EXPECT_EQ(parsed->author, c.author) << c.text;
    }
}

TEST(ParseToDocument, HeadingsOpenSectionsTitledByWhatTheReaderSees) {
    struct Case {
        std::string_view text;
        std::string sections;
    };
    // Text before the first heading goes into a level 0 section, which is absent when a heading
    // comes first. Titles leave out the ruby reading and show a gaiji as ※.
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"本文", "はじめに (0): P(\"本文\")\n"},
             {"［＃「一」は中見出し］\n本文\n［＃「二」は中見出し］\n［＃「三」は大見出し］",
              "一 (2): P(\"一\"), P(\"本文\")\n二 (2): P(\"二\")\n三 (1): P(\"三\")\n"},
             {"前書き\n｜第一章《だいいっしょう》［＃「第一章」は大見出し］\n本文",
              "はじめに (0): P(\"前書き\")\n第一章 (1): P(ruby(\"第一章\"|だいいっしょう)), P(\"本文\")\n"},
             {"第※［＃「口＋世」、第3水準1-15-8］章［＃「第※章」は中見出し］",
              "第※章 (2): P(\"第\", gaiji(「口＋世」、第3水準1-15-8), \"章\")\n"},
         }) {
        auto parsed = parse_to_document(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(sections(*parsed), c.sections) << c.text;
    }
}

TEST(ParseToDocument, ColophonRunsFromTheLastSourceMarkToTheEnd) {
    auto document = parse_to_document("本文\n底本：全集第一巻\n入力：甲\n校正：乙\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->colophon, "底本：全集第一巻\n入力：甲\n校正：乙\n");
    // An earlier source mark stays out of the colophon.
    auto twice = parse_to_document("底本：一\n底本：二");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->colophon, "底本：二");
}

TEST(ParseToDocument, AStrictFailureGivesOnlyTheError) {
    auto document = parse_to_document("題\nひらがな《よみ》");
    ASSERT_FALSE(document);
    // Lines are counted from 1, and the message quotes the offending line.
    EXPECT_EQ(document.error(), "Line 2: Found malformed Aozora ruby: ひらがな《よみ》");
}

}  // namespace
