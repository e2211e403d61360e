/*
 * Pins down how RubyStyle turns a base and a reading into text, and how a style is found from its
 * name, from JSON and from an export option. A single table lists the names and written forms in
 * the order of RubyStyle::all(), and its loop checks the name in both directions together with the
 * output. The JSON reader is strict and returns an error for anything it does not know, whereas
 * from_option accepts any string and falls back to Aozora.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export/ruby_style.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace {

using export_::RubyStyle;

// The parse result is dereferenced without a check, so the text must be valid JSON.
json::Value J(std::string_view text) { return *json::parse(text); }

TEST(RubyStyle, EveryStyleWritesItsTemplate) {
    struct Case {
        std::string_view name, written;
    };
    // The row number selects the style, so a new style needs its row at the same position as in
    // the enum.
    const std::vector<Case> cases = {
        {"aozora", "｜漢字《かんじ》"},
        {"narou_parentheses_full", "漢字（かんじ）"},
        {"narou_parentheses_half", "漢字(かんじ)"},
        {"narou_bar_parentheses_full", "｜漢字（かんじ）"},
        {"narou_bar_parentheses_half", "｜漢字(かんじ)"},
        {"kakuyomu_short", "漢字《かんじ》"},
        {"alphapolis_hash", "#漢字__かんじ__#"},
        {"alphapolis_aozora", "｜漢字《かんじ》"},
        {"pixiv_old", "[[rb:漢字 > かんじ]]"},
        {"pixiv_new", "[ruby:漢字/かんじ]"},
        {"everystar_bracket_full", "漢字［かんじ］"},
        {"everystar_bracket_half", "漢字[かんじ]"},
        {"everystar_bar_bracket_full", "｜漢字［かんじ］"},
        {"everystar_bar_bracket_half", "｜漢字[かんじ]"},
        {"hameln_tag", "[r:漢字/かんじ]"},
        {"maho_parentheses", "(漢字/かんじ)"},
        {"html", "<ruby>漢字<rt>かんじ</rt></ruby>"},
        {"epub", "<ruby>漢字<rt>かんじ</rt></ruby>"},
        {"strip", "漢字"},
    };
    // Fatal, because the loop below uses the row number as an index into all().
    ASSERT_EQ(cases.size(), RubyStyle::COUNT);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto style = RubyStyle::all()[i];
        EXPECT_EQ(style.name(), cases[i].name);
        EXPECT_EQ(RubyStyle::from_name(cases[i].name), style);
        EXPECT_EQ(style.format("漢字", "かんじ"), cases[i].written) << cases[i].name;
    }
}

TEST(RubyStyle, NothingIsTrimmedOrEscaped) {
    // An empty reading keeps its brackets, and an empty base with Strip gives an empty string.
    // Html inserts both parts as they are, so "<" and "&" stay markup in the output and escaping
    // is left to the caller.
    EXPECT_EQ(RubyStyle(RubyStyle::Aozora).format("漢字", ""), "｜漢字《》");
    EXPECT_EQ(RubyStyle(RubyStyle::Html).format("<b> ", " &"), "<ruby><b> <rt> &</rt></ruby>");
    EXPECT_EQ(RubyStyle(RubyStyle::Strip).format("", "よみ"), "");
}

TEST(RubyStyle, ReadsANameOrAOneMemberObjectWithNull) {
    EXPECT_EQ(RubyStyle::from_json_value(J(R"("kakuyomu_short")")), RubyStyle::KakuyomuShort);
    EXPECT_EQ(RubyStyle::from_json_value(J(R"({"html": null})")), RubyStyle::Html);
    // Names are case-sensitive. The object form needs exactly one member, a known name with null
    // as its value, so a number, a second member or an empty object is refused.
    for (auto refused : {R"("Aozora")", R"({"html": 1})", R"({"html": null, "epub": null})", R"({})", "3", "null",
                         R"(["aozora"])", R"({"ruby": null})"}) {
        EXPECT_FALSE(RubyStyle::from_json_value(J(refused))) << refused;
    }
    auto unknown = RubyStyle::from_json_value(J(R"("ruby")"));
    ASSERT_FALSE(unknown);
    // The message has to name the rejected word and also list the accepted ones; maho_parentheses
    // stands in for that list.
    EXPECT_NE(unknown.error().find("`ruby`"), std::string::npos);
    EXPECT_NE(unknown.error().find("`maho_parentheses`"), std::string::npos);
}

TEST(RubyStyle, AnOptionThatNamesNoStyleFallsBackToAozora) {
    EXPECT_EQ(RubyStyle::from_option(std::nullopt), RubyStyle::Aozora);
    // The match is exact: a capital letter or a leading blank already leads to the fallback,
    // without any error.
    for (auto option : {"Aozora", "ruby", "", " strip"}) EXPECT_EQ(RubyStyle::from_option(option), RubyStyle::Aozora);
    EXPECT_EQ(RubyStyle::from_option("strip"), RubyStyle::Strip);
    EXPECT_EQ(RubyStyle::from_option("pixiv_new"), RubyStyle::PixivNew);
}

}  // namespace
