// The comparison of a manuscript with its re-import: the first difference a writer would miss.
#include <gtest/gtest.h>

#include "cli/reimport_check.hpp"
#include "importer/formats/aozora/document.hpp"

namespace {

using importer::formats::aozora::parser::parse_to_document;

TEST(ReimportCheck, NamesTheFirstSectionOrWordsThatDiffer) {
    struct Case {
        const char* exported_from;
        const char* reimported;
        std::optional<std::string> difference;
    };
    const Case cases[] = {
        // Parsed twice: the ids differ, nothing else.
        {"題\n｜漢※［＃米］《かん》［＃「漢※」は中見出し］\n本文",
         "題\n｜漢※［＃米］《かん》［＃「漢※」は中見出し］\n本文", std::nullopt},
        {"", "", std::nullopt},
        {"題\n［＃「一」は中見出し］\n本文", "題\n一\n本文", "The re-import lost section 2 \"一\" (level 2)"},
        {"題\n一\n本文", "題\n［＃「一」は中見出し］\n本文", "The re-import added section 2 \"一\" (level 2)"},
        {"［＃「一」は中見出し］\n本文", "［＃「一」は大見出し］\n本文",
         "The re-import gave section 1 \"一\" (level 2) as \"一\" (level 1)"},
        {"［＃「一」は中見出し］", "［＃「二」は中見出し］",
         "The re-import gave section 1 \"一\" (level 2) as \"二\" (level 2)"},
        // Where the words part, from a few characters before.
        {"一二三四五六七八九十の本文です", "一二三四五六七八九十の本文でした",
         "The re-import changed the words of section 1 \"はじめに\" (level 0): \"七八九十の本文です\" came back as "
         "\"七八九十の本文でした\""},
        {"｜漢字《かんじ》", "漢字",
         "The re-import changed the words of section 1 \"はじめに\" (level 0): \"漢字(かんじ)\" came back as "
         "\"漢字\""},
        {"字※［＃米］", "字",
         "The re-import changed the words of section 1 \"はじめに\" (level 0): \"字※\" came back as \"字\""},
        // Notes are not words: the export writes some blocks as notes.
        {"本文［＃注記］", "本文", std::nullopt},
    };
    for (const auto& c : cases) {
        auto from = parse_to_document(c.exported_from);
        auto back = parse_to_document(c.reimported);
        ASSERT_TRUE(from && back) << c.exported_from;
        EXPECT_EQ(cli::convert::first_reimport_difference(*from, *back), c.difference) << c.exported_from;
    }
}

}  // namespace
