// The comparison of a manuscript with its re-import: the first difference a writer would miss.
#include <gtest/gtest.h>

#include "cli/reimport_check.hpp"
#include "importer/formats/aozora/document.hpp"

namespace {

using importer::formats::aozora::parser::parse_to_document;

TEST(ReimportCheck, NamesTheFirstSectionWordsOrNodeThatDiffer) {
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
        // What the words do not show: the first node whose kind changed, counting a run of texts
        // as one node.
        {"本文［＃注記］", "本文", "The re-import lost node 3 of section 1 \"はじめに\" (level 0) (note)"},
        {"前［＃挿絵（fig.png）入る］後", "前［＃挿絵(fig.png)入る］後",
         "The re-import changed node 3 of section 1 \"はじめに\" (level 0) from image to note"},
        {"本文", "本文\n［＃改ページ］", "The re-import added node 3 to section 1 \"はじめに\" (level 0) (page_break)"},
    };
    for (const auto& c : cases) {
        auto from = parse_to_document(c.exported_from);
        auto back = parse_to_document(c.reimported);
        ASSERT_TRUE(from && back) << c.exported_from;
        EXPECT_EQ(cli::convert::first_reimport_difference(*from, *back), c.difference) << c.exported_from;
    }
}

}  // namespace
