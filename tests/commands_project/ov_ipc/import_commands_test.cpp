// The import commands that need no project, end to end through build/ov-ipc.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::invoke;
using test_support::run_ov_ipc;
using test_support::TempDir;

// These two build the expected segments in the form the replies use. A ruby segment carries its
// base as "text" and the reading as "ruby".
json::Value text(const std::string& t) { return {{"type", "text"}, {"text", t}}; }
json::Value ruby(const std::string& base, const std::string& reading) {
    return {{"type", "ruby"}, {"text", base}, {"ruby", reading}};
}

// The import writes into the folder it is given: only into a project folder named by an
// absolute path, never into the backend's working folder or any other folder.
TEST(ImportCommands, ImportsOnlyIntoAProjectFolderNamedByAnAbsolutePath) {
    TempDir dir;
    // The backend runs in its own empty folder, so a relative path that was resolved after all
    // would leave files there to be found.
    const auto cwd = dir / "cwd";
    const auto plain = dir / "plain";
    std::filesystem::create_directories(cwd);
    std::filesystem::create_directories(plain);
    // The text exists and is named by an absolute path, which leaves the project path as the sole
    // ground for a refusal.
    test_support::write_file(dir / "story.txt", "本文\n");
    const std::string file = (dir / "story.txt").string();
    struct Case {
        std::string project_path, error;
    };
    // The last case is an absolute path to an existing folder with no project in it, so it passes
    // the first check and fails the second with another message.
    const Case cases[] = {
        {"", "invalid projectPath \"\": it must be an absolute path"},
        {".", "invalid projectPath \".\": it must be an absolute path"},
        {"novel", "invalid projectPath \"novel\": it must be an absolute path"},
        {plain.string(), "\"" + plain.string() + "\" is not a project folder"},
    };
    std::vector<json::Value> script;
    for (const auto& c : cases)
        script.push_back(invoke("import_txt_file", {{"projectPath", c.project_path}, {"filePath", file}}));
    auto run = run_ov_ipc(dir.path(), script, {}, cwd);
    auto replies = run.replies("import_txt_file");
    ASSERT_EQ(replies.size(), std::size(cases));
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i]["err"], cases[i].error) << replies[i].dump();
    // An error reply does not rule out that something was written first, so both folders are
    // checked as well.
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
    EXPECT_TRUE(std::filesystem::is_empty(plain));
}

// A text is read only from a file named by an absolute path, never from beside the backend's
// working folder.
TEST(ImportCommands, ReadsOnlyTextsNamedByAnAbsolutePath) {
    TempDir dir;
    const auto cwd = dir / "cwd";
    const auto project = dir / "novel";
    // The story lies in the working folder, where "story.txt" would be found if it were resolved.
    // The refusal therefore comes from the form of the path and not from a missing file.
    test_support::write_file(cwd / "story.txt", "本文\n");
    // This file makes the folder count as a project, so the import gets past its check of the
    // project path.
    test_support::write_file(project / "project.json.zarn", "{}");
    std::vector<json::Value> script;
    // Both commands get the names in the same order. Replies are collected by command, so index i
    // means the same name in both lists.
    for (const char* file : {"story.txt", "./story.txt", ""}) {
        script.push_back(invoke("analyze_txt_file", {{"filePath", file}}));
        script.push_back(invoke("import_txt_file", {{"projectPath", project.string()}, {"filePath", file}}));
    }
    auto run = run_ov_ipc(dir.path(), script, {}, cwd);
    const std::vector<std::string> refusals = {"invalid filePath \"story.txt\": it must be an absolute path",
                                               "invalid filePath \"./story.txt\": it must be an absolute path",
                                               "invalid filePath \"\": it must be an absolute path"};
    for (const char* command : {"analyze_txt_file", "import_txt_file"}) {
        auto replies = run.replies(command);
        ASSERT_EQ(replies.size(), refusals.size()) << command;
        for (std::size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ(replies[i]["err"], refusals[i]) << command << ": " << replies[i].dump();
    }
    // The one entry is the project file written above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project), {}), 1) << "the project is untouched";
}

TEST(ImportCommands, TheFeatureRegistryListsEveryFeatureAndOnlyVerticalIsUnsupported) {
    TempDir dir;
    // The command takes no arguments, and an extra one does not make it fail.
    auto run = run_ov_ipc(dir.path(), {invoke("get_feature_registry", {{"ignored", 1}})});
    auto list = run.replies("get_feature_registry").at(0)["ok"];
    ASSERT_EQ(list.size(), 25u);
    for (const auto& entry : list) {
        std::vector<std::string> keys;
        // The keys are collected in the order of the reply, so the test fixes their order as well
        // as their names.
        for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"key", "label", "description", "supported"}));
        EXPECT_EQ(entry["supported"], entry["key"] != "Vertical") << entry.dump();
    }
}

// Without a mark, the base of a ruby is the run of kanji before 《; with ｜ it starts at the mark,
// and the mark is dropped. So 青い｜空模様《そらもよう》だ gives the text 青い, the ruby 空模様, the text だ and the
// line end. Empty content gives no segments, not even a line end. "\r\n" and a lone "\r" both end
// a line as "\n", and a final line break adds no empty line.
TEST(ImportCommands, RubyTextSegmentsSplitAtEveryNotation) {
    struct Case {
        std::string content;
        // A note that marks earlier words cuts them off as a segment of their own: in
        // 線を引く［＃「引く」に傍線］ the text splits into 線を and 引く, and the note itself leaves nothing.
        json::Value segments;
    };
    // Every line ends in a "\n" segment; a node that is neither text nor ruby keeps its place
    // as an empty text.
    const Case cases[] = {
        {"", json::Value::array()},
        {"ただの文", {text("ただの文"), text("\n")}},
        {"漢字《かんじ》です", {ruby("漢字", "かんじ"), text("です"), text("\n")}},
        {"青い｜空模様《そらもよう》だ", {text("青い"), ruby("空模様", "そらもよう"), text("だ"), text("\n")}},
        {"｜東京《とうきょう》へ\n次", {ruby("東京", "とうきょう"), text("へ"), text("\n"), text("次"), text("\n")}},
        {"一行目\r\n二行目\n", {text("一行目"), text("\n"), text("二行目"), text("\n")}},
        {"改行\r前後", {text("改行"), text("\n"), text("前後"), text("\n")}},
        {"本文［＃注］", {text("本文"), text(""), text("\n")}},
        // Marked words keep their text.
        {"本文［＃「本文」に傍点］", {text("本文"), text("\n")}},
        {"次［＃「次」に傍点］の日", {text("次"), text("の日"), text("\n")}},
        {"線を引く［＃「引く」に傍線］", {text("線を"), text("引く"), text("\n")}},
        {"必ず注意［＃「注意」は罫囲み］", {text("必ず"), text("注意"), text("\n")}},
        {"［＃ここから傍点］あ［＃ここで傍点終わり］", {text("あ"), text("\n")}},
        {"［＃２倍］大きく［＃文字サイズ終わり］書く", {text("大きく"), text("書く"), text("\n")}},
        // A gaiji in a base stays there as it is written.
        {"※［＃「口＋世」、第3水準1-15-8］《よ》と｜漢※［＃「口＋世」、第3水準1-15-8］字《かんじ》",
         {ruby("※［＃「口＋世」、第3水準1-15-8］", "よ"), text("と"),
          ruby("漢※［＃「口＋世」、第3水準1-15-8］字", "かんじ"), text("\n")}},
    };
    std::vector<json::Value> script;
    // One call for each case, so reply i belongs to case i.
    for (const auto& c : cases) script.push_back(invoke("parse_ruby_text_segments", {{"content", c.content}}));
    TempDir dir;
    auto run = run_ov_ipc(dir.path(), script);
    auto replies = run.replies("parse_ruby_text_segments");
    ASSERT_EQ(replies.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(replies[i]["ok"], cases[i].segments) << cases[i].content << "\n" << replies[i].dump();
}

TEST(ImportCommands, CrLfTextSegmentsExactlyLikeLfText) {
    // The sample has both ways of writing ruby, an empty line and a page break note, so the line
    // ends are tried beside each of them.
    const std::string lf = "第一章《だいいっしょう》\n｜東京《とうきょう》へ\n\n［＃改ページ］\n終わり";
    std::string crlf;
    // Each "\n" becomes "\r\n" and the other bytes are copied one by one, which keeps the
    // multi-byte characters whole.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TempDir dir;
    auto run = run_ov_ipc(dir.path(), {invoke("parse_ruby_text_segments", {{"content", lf}}),
                                       invoke("parse_ruby_text_segments", {{"content", crlf}})});
    auto replies = run.replies("parse_ruby_text_segments");
    ASSERT_EQ(replies.size(), 2u);
    // Two empty replies would also be equal, so the first must hold something.
    EXPECT_FALSE(replies[0]["ok"].empty());
    EXPECT_EQ(replies[0]["ok"], replies[1]["ok"]);
}

TEST(ImportCommands, AMissingOrWrongContentIsRefusedBeforeTheBody) {
    TempDir dir;
    // The first call has no content at all, the second a number in place of a text. Both are
    // stopped while the arguments are read.
    auto run = run_ov_ipc(dir.path(),
                          {invoke("parse_ruby_text_segments"), invoke("parse_ruby_text_segments", {{"content", 5}})});
    auto replies = run.replies("parse_ruby_text_segments");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["err"],
              "invalid args `content` for command `parse_ruby_text_segments`: command parse_ruby_text_segments "
              "missing required key content");
    // For the wrong type just the start of the message is fixed; the rest may differ from that of
    // a missing key.
    EXPECT_TRUE(replies[1]["err"].get<std::string>().starts_with("invalid args `content`")) << replies[1].dump();
}

}  // namespace
