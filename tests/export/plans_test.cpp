// Export plans read from a real "config/convert.json" and the options of a manual export,
// with the readers' exact texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "export/plans.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace {

using export_::ConvertCardConfig;
using export_::ExportOptions;
using test_support::TempDir;

// Googletest builds a new fixture object for each test, so each test has its own dir_ and no
// config/convert.json until it calls write().
class ConvertSettingsFile : public ::testing::Test {
protected:
    // Replaces the whole settings file, so a test can call it again and load() then sees just the
    // latest text.
    void write(const std::string& text) const { test_support::write_file(dir_ / "config" / "convert.json", text); }
    // Takes the project folder, not the path of the file: the reader itself adds
    // config/convert.json.
    auto load() const { return export_::load_convert_settings(dir_.path()); }
    TempDir dir_;
};

TEST_F(ConvertSettingsFile, MissingFileOrFolderMeansNoPlans) {
    // Nothing has been written yet, so neither the file nor its folder is there. That has to give
    // a value with no cards, not an error, the same result as the explicit empty list further
    // down.
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_TRUE(settings->cards.empty());

    write(R"({"cards": []})");
    settings = load();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_TRUE(settings->cards.empty());
}

TEST_F(ConvertSettingsFile, ReadsEveryFieldAndIgnoresUnknownKeys) {
    // The keys in the file are camelCase, so "file_name" inside options is an unknown key and must
    // not override "fileName". The second plan covers the optional fields: a null trigger and a
    // missing targetBindId both read as nullopt, while the interval 0 stays a real 0.
    write(R"({"cards": [
      {"id": "p1", "name": "第一稿", "format": "aozora", "target": "local", "trigger": "on_save",
       "autoExportIntervalMin": 5, "targetBindId": "b1", "includeExportStates": ["ready", "wip"],
       "color": "red",
       "options": {"encoding": "SHIFT_JIS", "fileName": "draft", "lineEnding": "crlf",
                   "rubyStyle": "html", "localPath": "/tmp/out", "file_name": "ignored"}},
      {"id": "p2", "name": "n", "format": "txt", "target": "exports", "trigger": null,
       "autoExportIntervalMin": 0, "options": {}}
    ], "version": 3})");
    auto settings = load();
    ASSERT_TRUE(settings) << settings.error();
    ASSERT_EQ(settings->cards.size(), 2u);
    // The initializer is positional, so it depends on the order in which the struct declares its
    // members. The inner braces fill the options as encoding, file name, line ending, ruby style
    // and local path, which is not the order of the JSON keys.
    const ConvertCardConfig first{
        "p1",
        "第一稿",
        "aozora",
        "local",
        "on_save",
        5,
        "b1",
        std::vector<std::string>{"ready", "wip"},
        {"SHIFT_JIS", "draft", "crlf", "html", "/tmp/out"},
    };
    EXPECT_EQ(settings->cards[0], first);
    const ConvertCardConfig second{"p2", "n", "txt", "exports", std::nullopt, 0, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(settings->cards[1], second);
}

TEST_F(ConvertSettingsFile, AnyMalformedPlanFailsTheWholeFile) {
    // The four fields before options, without the braces around them, so a case can append more
    // members or close the object at once. The text is 60 characters long and follows the 12 of
    // {"cards": [{, so whatever comes next starts at column 73. Changing this string shifts the
    // expected columns of the cases built from it.
    const std::string plan = R"("id": "p", "name": "n", "format": "txt", "target": "exports")";
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count from 1 and point at the character where the reader gave up. For the missing
    // options that is the closing brace at 73; for the repeated id it is the end of the second
    // key, 72 + 2 + 4 = 78. The interval must fit 32 unsigned bits, so 4294967296, one more than
    // the largest value, is refused like -1 and 5.5.
    const Case cases[] = {
        {"{}", "Failed to parse convert.json: missing field `cards` at line 1 column 2"},
        {R"({"cards": [{)" + plan + "}]}", "Failed to parse convert.json: missing field `options` at line 1 column 73"},
        {R"({"cards": [{)" + plan + R"(, "id": "q", "options": {}}]})",
         "Failed to parse convert.json: duplicate field `id` at line 1 column 78"},
        {R"({"cards": [{)" + plan + R"(, "options": {}, "autoExportIntervalMin": 5.5}]})",
         "Failed to parse convert.json: invalid type: floating point `5.5`, expected u32 at line 1 column 117"},
        {R"({"cards": [{)" + plan + R"(, "options": {}, "autoExportIntervalMin": -1}]})",
         "Failed to parse convert.json: invalid value: integer `-1`, expected u32 at line 1 column 116"},
        {R"({"cards": [{)" + plan + R"(, "options": {}, "autoExportIntervalMin": 4294967296}]})",
         "Failed to parse convert.json: invalid value: integer `4294967296`, expected u32 at line 1 column 124"},
        {"[]",
         "Failed to parse convert.json: invalid length 0, expected struct ConvertSettings with 1 element at line 1 "
         "column 2"},
        {R"({"cards": [3]})",
         "Failed to parse convert.json: invalid type: integer `3`, expected struct ConvertCardConfig at line 1 column "
         "12"},
        {R"({"cards": [{)" + plan + R"(, "options": "x"}]})",
         "Failed to parse convert.json: invalid type: string \"x\", expected struct ConvertCardOptions at line 1 "
         "column "
         "88"},
        {R"({"cards": []} x)", "Failed to parse convert.json: trailing characters at line 1 column 15"},
    };
    for (const auto& c : cases) {
        write(c.text);
        auto settings = load();
        // The assertion ends the test at the first text that loads, because error() below is
        // meaningful just for a failed result.
        ASSERT_FALSE(settings) << c.text;
        EXPECT_EQ(settings.error(), c.error) << c.text;
    }
}

TEST_F(ConvertSettingsFile, UnreadableFileIsAReadError) {
    // The byte FF can't occur in UTF-8. An ordinary literal is needed here, since a raw string
    // would keep the backslash and the letters as they are. The bad byte is found while reading,
    // so the error says "read" and carries no line or column.
    test_support::write_file(dir_ / "config" / "convert.json", "{\"cards\": [\xff]}");
    auto settings = load();
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(),
              "Failed to read convert.json: Cannot read \"config/convert.json\": stream did not contain valid UTF-8");
}

TEST(IncludeExportStates, DefaultSetOnlyWhenThePlanListsNone) {
    using Set = std::set<std::string>;
    // "exclude" is not among the defaults, so such nodes are left out unless a plan lists that
    // state.
    const Set defaults{"outline", "candidate", "wip", "ready"};
    ConvertCardConfig plan;
    EXPECT_EQ(export_::resolve_include_export_states(plan), defaults);
    // An empty list counts as no list; it does not mean that nothing is exported.
    plan.include_export_states = std::vector<std::string>{};
    EXPECT_EQ(export_::resolve_include_export_states(plan), defaults);
    // A list with entries replaces the defaults instead of adding to them.
    plan.include_export_states = std::vector<std::string>{"exclude"};
    EXPECT_EQ(export_::resolve_include_export_states(plan), Set{"exclude"});
    // States are taken as written: "WIP" is not folded to "wip", and the set merges the repeated
    // entry.
    plan.include_export_states = std::vector<std::string>{"WIP", "ready", "WIP"};
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_EQ(export_::resolve_include_export_states(plan), (Set{"WIP", "ready"}));
}

TEST(ExportOptionsReading, SnakeCaseKeysOnlyAndAnObjectRequired) {
    // The options of a manual export use snake_case, the reverse of convert.json, so here
    // "fileName" is the key that gets ignored. A null line_ending reads as absent.
    auto options = json::from_value<ExportOptions>(json::Value{{"file_name", "a"},
                                                               {"encoding", "shift_jis"},
                                                               {"line_ending", nullptr},
                                                               {"ruby_style", "html"},
                                                               {"local_path", "/x"},
                                                               {"fileName", "ignored"}});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(*options, (ExportOptions{"shift_jis", "a", std::nullopt, "html", "/x"}));

    struct Case {
        json::Value value;
        std::string error;
    };
    // These values are already parsed, so the messages have no line or column. The last case needs
    // its additional braces to be an object with one member, whose value has the wrong type.
    const Case cases[] = {
        {nullptr, "invalid type: null, expected struct ExportOptions"},
        {"a", "invalid type: string \"a\", expected struct ExportOptions"},
        {3, "invalid type: integer `3`, expected struct ExportOptions"},
        {true, "invalid type: boolean `true`, expected struct ExportOptions"},
        {{{"encoding", 1}}, "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto read = json::from_value<ExportOptions>(c.value);
        ASSERT_FALSE(read) << c.value.dump();
        EXPECT_EQ(read.error(), c.error) << c.value.dump();
    }
}

}  // namespace
