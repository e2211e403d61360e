// End to end through build/ov-ipc: the backend on the headless shell, driven by
// JSON lines as the web UI would drive it.
#include <gtest/gtest.h>

#include "legal/legal_texts.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::invoke;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;

// Command names are matched exactly: a capital letter or a trailing space makes an unknown
// command. For known commands a bad or missing argument is refused with the argument and the
// command named, while a surplus argument is no error. Start-up events share the output with the
// replies, so they are subtracted before the six answers are counted.
TEST(OvIpc, AnswersRejectionsInTheDispatcherWords) {
    TempDir dir;
    // This directory is not created, so the open command has to fail inside its own body, which
    // proves that the arguments were accepted.
    const std::string no_project = (dir.path() / "no-project").string();
    auto run = run_ov_ipc(
        dir.path(), {
                        invoke("Greet", {{"name", "x"}}),
                        invoke("greet ", {{"name", "x"}}),
                        invoke("calculate_pages", {{"charCount", 10}, {"charsPerLine", -1}, {"linesPerPage", 20}}),
                        invoke("calculate_pages", {{"charCount", 10}, {"charsPerLine", 1.5}, {"linesPerPage", 20}}),
                        invoke("send_fsm_event", {{"event", "LOAD_START"}}),
                        invoke("cmd_open_project", {{"path", no_project}, {"unexpected", 1}}),
                    });
    EXPECT_EQ(run.status, 0);
    // Besides the machines' start-up events.
    ASSERT_EQ(run.lines.size() - run.with_key("event").size(), 6u);
    // The whole object is compared, so an error reply must carry nothing besides the name as it
    // was sent and the error text.
    EXPECT_EQ(run.replies("Greet").at(0), (json::Value{{"reply", "Greet"}, {"err", "Command Greet not found"}}));
    // Two spaces are right here: one belongs to the name that was sent, the other to the sentence.
    EXPECT_EQ(run.replies("greet ").at(0)["err"], "Command greet  not found");
    auto pages = run.replies("calculate_pages");
    ASSERT_EQ(pages.size(), 2u);
    // A whole number outside the range of u32 counts as an invalid value, whereas the fraction in
    // the second call is an invalid type. The wording differs accordingly, and both texts are
    // compared in full.
    EXPECT_EQ(pages[0]["err"],
              "invalid args `charsPerLine` for command `calculate_pages`: invalid value: integer "
              "`-1`, expected u32");
    EXPECT_EQ(pages[1]["err"],
              "invalid args `charsPerLine` for command `calculate_pages`: invalid type: floating "
              "point `1.5`, expected u32");
    EXPECT_EQ(run.replies("send_fsm_event").at(0)["err"],
              "invalid args `fsmId` for command `send_fsm_event`: command send_fsm_event missing required key fsmId");
    // The extra key is ignored: the call reaches the body.
    EXPECT_EQ(run.replies("cmd_open_project").at(0)["err"],
              "Settings file \"" + no_project + "/project.json.zarn\" not found");
}

// These commands need no project and no earlier call. The extra argument given to the format
// version command must not change its answer.
TEST(OvIpc, AnswersTheFixedDataCommands) {
    TempDir dir;
    auto run = run_ov_ipc(dir.path(), {
                                          invoke("greet", {{"name", "作者"}}),
                                          invoke("greet", {{"name", ""}}),
                                          invoke("get_startup_timestamps"),
                                          invoke("get_legal_data"),
                                          invoke("cmd_get_supported_format_version", {{"anything", true}}),
                                          invoke("get_asset_capability_catalog"),
                                      });
    auto greets = run.replies("greet");
    ASSERT_EQ(greets.size(), 2u);
    EXPECT_EQ(greets[0]["ok"], "Hello, 作者! You've been greeted from C++!");
    // An empty name is accepted as it is; no default takes its place and no error is raised.
    EXPECT_EQ(greets[1]["ok"], "Hello, ! You've been greeted from C++!");

    // Only the shape is checked here: two unsigned numbers. Their values and order are compared in
    // AnswersTheErrorLogAndCatalogCommands.
    auto stamps = run.replies("get_startup_timestamps").at(0)["ok"];
    ASSERT_TRUE(stamps.is_array());
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_TRUE(stamps[0].is_number_unsigned());
    EXPECT_TRUE(stamps[1].is_number_unsigned());

    auto legal = run.replies("get_legal_data").at(0)["ok"];
    std::vector<std::string> keys;
    for (auto it = legal.begin(); it != legal.end(); ++it) keys.push_back(it.key());
    // Comparing vectors makes the order of the keys part of the check, not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"terms_hash", "terms_content", "privacy_hash", "privacy_content"}));
    // The hash is computed again from the text in the same reply, so a change to the text needs no
    // new constant here, but a hash taken over anything other than the delivered bytes fails.
    EXPECT_EQ(legal["terms_hash"], legal::sha256_hex(legal["terms_content"].get<std::string>()));
    EXPECT_EQ(legal["privacy_hash"], legal::sha256_hex(legal["privacy_content"].get<std::string>()));
    EXPECT_TRUE(legal["terms_content"].get<std::string>().starts_with("利用規約 (ver2.0.0)\n\n"));

    EXPECT_EQ(run.replies("cmd_get_supported_format_version").at(0)["ok"], "0.1.0");

    auto types = run.replies("get_asset_capability_catalog").at(0)["ok"]["types"];
    // The count and both ends of the list are fixed, so a type that is added, removed or moved to
    // either end shows up here.
    ASSERT_EQ(types.size(), 8u);
    EXPECT_EQ(types.front()["assetType"], "image");
    EXPECT_EQ(types.back()["assetType"], "cjk");
    EXPECT_EQ(types.back()["pathOps"],
              (json::Value{{"reconnect", false}, {"importToResources", false}, {"exportFromResources", false}}));
}

// The path identifies an entry. After A and B are added the list is B, A; adding /novels/a again
// as A2 renames that entry, moves it to the front and keeps its node n-1, which gives A2, B. The
// entry below the test's temp folder does not appear in the list.
TEST(OvIpc, KeepsTheRecentProjectsAcrossRuns) {
    TempDir dir;
    auto run = run_ov_ipc(
        dir.path(), {
                        invoke("add_to_recent", {{"name", "A"}, {"path", "/novels/a"}}),
                        invoke("add_to_recent", {{"name", "B"}, {"path", "/novels/b"}}),
                        invoke("update_recent_node", {{"path", "/novels/a"}, {"nodeId", "n-1"}}),
                        invoke("update_recent_node", {{"path", "/novels/none"}, {"nodeId", "n-2"}}),
                        invoke("add_to_recent", {{"name", "Temp"}, {"path", (dir.path() / "temp" / "x").string()}}),
                        invoke("add_to_recent", {{"name", "A2"}, {"path", "/novels/a"}}),
                        invoke("get_recent_projects"),
                        invoke("add_to_recent", {{"name", "A"}}),
                    });
    EXPECT_EQ(run.replies("add_to_recent").at(0)["ok"], nullptr);
    // Index 1 is the call for /novels/none. A path that is not in the list is answered with a
    // plain null, and the expected list below shows that no entry was created for it.
    EXPECT_EQ(run.replies("update_recent_node").at(1)["ok"], nullptr);
    const json::Value expected =
        json::Value::array({{{"name", "A2"}, {"path", "/novels/a"}, {"last_node_id", "n-1"}},
                            {{"name", "B"}, {"path", "/novels/b"}, {"last_node_id", nullptr}}});
    EXPECT_EQ(run.replies("get_recent_projects").at(0)["ok"], expected);
    // The last call comes after the list was read and lacks its path. It must fail without
    // touching the list, which the comparison with the file then confirms.
    EXPECT_EQ(run.replies("add_to_recent").back()["err"],
              "invalid args `path` for command `add_to_recent`: command add_to_recent missing required key path");
    EXPECT_EQ(json::Value::parse(read_file(dir.path() / "data" / "recent_projects.json")), expected);

    // The next start restores the list from the file.
    auto again = run_ov_ipc(dir.path(), {invoke("get_recent_projects")});
    EXPECT_EQ(again.replies("get_recent_projects").at(0)["ok"], expected);
}

TEST(OvIpc, SavesTheSidebarWidth) {
    TempDir dir;
    auto run = run_ov_ipc(dir.path(), {
                                          invoke("save_sidebar_width", {{"width", 312.5}}),
                                          invoke("save_sidebar_width", {{"width", "wide"}}),
                                      });
    auto replies = run.replies("save_sidebar_width");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["ok"], nullptr);
    EXPECT_EQ(replies[1]["err"],
              "invalid args `width` for command `save_sidebar_width`: invalid type: string \"wide\", expected f64");
    // The file is compared byte for byte, including the two-space indent and the lack of a final
    // newline. It still holds 312.5, so the refused second call wrote nothing.
    EXPECT_EQ(read_file(dir.path() / "data" / "app_state.json"), "{\n  \"sidebar_width\": 312.5\n}");
}

// Each menu entry is followed by a window query, so every placement is read back before the next
// one changes it. The work area is replaced twice on the way: first by one with an odd width, then
// by null for no monitor.
TEST(OvIpc, PlacesTheWindowByTheLayoutTemplates) {
    TempDir dir;
    json::Value area = {{"x", 0}, {"y", 25}, {"width", 1440}, {"height", 875}};
    auto run = run_ov_ipc(dir.path(), {
                                          {{"work_area", area}},
                                          {{"menu", "template-center"}},
                                          {{"window", "main"}},
                                          {{"menu", "template-right"}},
                                          {{"window", "main"}},
                                          {{"menu", "template-bl"}},
                                          {{"window", "main"}},
                                          {{"work_area", {{"x", 0}, {"y", 0}, {"width", 1365}, {"height", 768}}}},
                                          {{"menu", "template-left"}},
                                          {{"window", "main"}},
                                          {{"menu", "template-right"}},
                                          {{"window", "main"}},
                                          {{"work_area", nullptr}},
                                          {{"menu", "template-center"}},
                                          {{"window", "main"}},
                                      });
    std::vector<json::Value> windows;
    // Each answer is reduced to a pair of size and position, in the order of the queries, to match
    // the literals below.
    for (const auto& line : run.lines)
        if (line.contains("window")) windows.push_back(json::Value::array({line["size"], line["position"]}));
    // Fractions are dropped, never rounded up. Centred on 1440 by 875: x is (1440 - 1007) / 2 =
    // 216.5, kept as 216, and y is 25 + 131 = 156, the 25 being the top of the work area. Bottom
    // left: the height 875 / 2 becomes 437 and y is 25 + 437 = 462. With a width of 1365 each half
    // is 682 wide and the right one starts at 682, so one column stays uncovered.
    const std::vector<json::Value> expected = {
        json::Value::parse("[[1007,612],[216,156]]"), json::Value::parse("[[720,875],[720,25]]"),
        json::Value::parse("[[720,437],[0,462]]"),    json::Value::parse("[[682,768],[0,0]]"),
        json::Value::parse("[[682,768],[682,0]]"),
        json::Value::parse("[[682,768],[682,0]]"),  // no monitor: unchanged
    };
    EXPECT_EQ(windows, expected);
}

TEST(OvIpc, WaitsForEveryStartedCommandBeforeItEnds) {
    TempDir dir;
    // get_flow_logs is asynchronous: its answer comes from a task after stdin ended.
    auto run = run_ov_ipc(dir.path(), {invoke("get_flow_logs")});
    EXPECT_EQ(run.status, 0);
    // Exactly one reply: the end of input must neither lose the pending answer nor cause a second
    // one.
    EXPECT_EQ(run.replies("get_flow_logs").size(), 1u);
}

TEST(OvIpc, ReportsBadLinesAndGoesOn) {
    TempDir dir;
    auto run = run_ov_ipc(
        dir.path(), {json::Value("not an object"), json::Value{{"unknown", 1}}, invoke("greet", {{"name", "a"}})});
    auto errors = run.with_key("error");
    ASSERT_EQ(errors.size(), 2u);
    // Three input lines give three answers: an error for the JSON string, an error for the object
    // with an unknown key, and the reply to the greeting behind them.
    EXPECT_EQ(run.lines.size() - run.with_key("event").size(), 3u);
    EXPECT_EQ(run.replies("greet").size(), 1u);
}

}  // namespace

namespace {

// Follows log entries from the view into the log file and the terminal, and checks the error code
// list and the dialog built on those codes. The await step after log_batch matters: the batch is
// answered asynchronously, so without it get_log_info could read the file before the entries are
// in it.
TEST(OvIpc, AnswersTheErrorLogAndCatalogCommands) {
    TempDir dir;
    // The two entries differ in what decides their way: the first has no code, the second has one.
    // The second also shows that a capitalised level and a fractional timestamp are accepted.
    const json::Value entries = json::Value::array({
        {{"level", "warn"}, {"feature", "Editor"}, {"message", "uncoded from the view"}, {"timestamp", 1}},
        {{"level", "Error"},
         {"code", "UiBinderLoadFailed"},
         {"feature", "Binder"},
         {"message", "binder failed"},
         {"timestamp", 2.5}},
    });
    auto run = run_ov_ipc(dir.path(),
                          {
                              invoke("cmd_get_error_codes"),
                              invoke("cmd_show_error_dialog", {{"code", "IoError"}, {"message", "書き込めません"}}),
                              invoke("cmd_show_error_dialog", {{"code", "E2004"}, {"message", "x"}}),
                              invoke("log_batch", {{"entries", entries}}),
                              {{"await", true}},
                              invoke("get_log_info"),
                              invoke("get_editor_action_catalog", {{"locale", "en"}}),
                              invoke("greet", {{"name", "a"}, {"unexpected", json::Value::array({1, 2})}}),
                              invoke("get_startup_timestamps"),
                          });
    EXPECT_EQ(run.status, 0);
    for (const auto& line : run.lines) EXPECT_FALSE(line.is_discarded());

    auto codes = run.replies("cmd_get_error_codes").at(0)["ok"];
    ASSERT_EQ(codes.size(), 10u);
    // Each code comes in three forms: the number, the label shown to the user and the tag. Callers
    // pass the tag, as the dialog calls in this script show.
    EXPECT_EQ(codes[4], (json::Value{{"code", 2001}, {"label", "E2001"}, {"tag", "FileNotFound"}}));

    auto dialogs = run.replies("cmd_show_error_dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]["ok"], nullptr);
    // E2004 is the label of IoError, not its tag, so it is refused as an argument even though the
    // dialog displays it.
    EXPECT_TRUE(dialogs[1]["err"].get<std::string>().starts_with(
        "invalid args `code` for command `cmd_show_error_dialog`: unknown variant `E2004`"))
        << dialogs[1].dump();
    std::vector<json::Value> shown;
    for (const auto& line : run.lines)
        if (line.contains("dialog")) shown.push_back(line["dialog"]);
    // The refused call must not open a dialog, so only the one for IoError is left.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "Error [E2004]");
    EXPECT_EQ(shown[0]["text"], "書き込めません\n\n(Code: E2004)");

    EXPECT_EQ(run.replies("log_batch").at(0)["ok"], nullptr);
    auto info = run.replies("get_log_info").at(0)["ok"];
    EXPECT_EQ(info["log_dir"], (dir.path() / "logs").string());
    const auto content = info["log_content"].get<std::string>();
    // In the file the coded entry appears under VIEW and its code; its feature, Binder, is not
    // written between the code and the message.
    EXPECT_NE(content.find("] [VIEW] [ERR601] binder failed\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("uncoded from the view"), std::string::npos);
    // The file as it was when asked: the shutdown at the end of input logs on after it.
    EXPECT_TRUE(read_file(dir.path() / "logs" / "ostrel-vivividi.current.log").starts_with(content)) << content;
    // The uncoded entry reaches the terminal only, tagged with its feature.
    EXPECT_NE(run.stderr_text.find("[Editor]"), std::string::npos);
    EXPECT_NE(run.stderr_text.find("uncoded from the view"), std::string::npos);

    auto catalog = run.replies("get_editor_action_catalog").at(0);
    ASSERT_TRUE(catalog.contains("ok")) << catalog.dump();
    EXPECT_TRUE(catalog["ok"].is_object());

    EXPECT_EQ(run.replies("greet").at(0)["ok"], "Hello, a! You've been greeted from C++!");
    auto stamps = run.replies("get_startup_timestamps").at(0)["ok"];
    EXPECT_GT(stamps[0].get<std::uint64_t>(), 0u);
    // Equality is allowed because both moments can fall into the same clock reading.
    EXPECT_GE(stamps[1].get<std::uint64_t>(), stamps[0].get<std::uint64_t>());
}

// Asynchronous replies come in the order the commands finish: a long batch
// started first answers after a short call started behind it.
TEST(OvIpc, AnswersAsynchronousCallsAsTheyFinish) {
    // No await stands between the two calls, so both are under way together. The batch must be
    // large enough to outlast get_log_info and to overflow the active log file; a much smaller
    // count could break the order check or the rotation check.
    TempDir dir;
    json::Value entries = json::Value::array();
    for (int i = 0; i < 20000; ++i)
        entries.push_back({{"level", "info"},
                           {"code", "AppSystemStatus"},
                           {"feature", "Bench"},
                           {"message", "entry " + std::to_string(i)},
                           {"timestamp", i}});
    auto run = run_ov_ipc(dir.path(), {invoke("log_batch", {{"entries", entries}}), invoke("get_log_info")});
    std::vector<std::string> order;
    for (const auto& line : run.lines)
        if (line.contains("reply")) order.push_back(line["reply"]);
    EXPECT_EQ(order, (std::vector<std::string>{"get_log_info", "log_batch"}));
    EXPECT_EQ(run.replies("log_batch").at(0)["ok"], nullptr);
    // The whole batch went through the rotation of the active file.
    EXPECT_TRUE(fs::exists(dir.path() / "logs" / "ostrel-vivividi.current.log.1"));
    // The loop ends at 19999, so finding that entry in the active file shows that writing went on
    // after the rotation up to the end of the batch.
    EXPECT_NE(read_file(dir.path() / "logs" / "ostrel-vivividi.current.log").find("entry 19999\n"), std::string::npos);
}

}  // namespace

namespace {

// A line the house reader refuses (nested too deep for any stack, a key given twice) is answered
// with its reason and the start of it, and the next line is still served.
TEST(OvIpc, RefusesWhatTheReaderRefusesAndGoesOn) {
    // The column in a reason points at the closing quote of the repeated key. In the second case
    // the second "name" fills columns 43 to 48, in the third the second "invoke" fills columns 21
    // to 28.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"invoke": "greet", "args": {"name": )" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}}",
         "recursion limit exceeded"},
        {R"({"invoke": "greet", "args": {"name": "a", "name": "b"}})", "duplicate field `name` at line 1 column 48"},
        {R"({"invoke": "greet", "invoke": "greet"})", "duplicate field `invoke` at line 1 column 28"},
    };
    for (const auto& [line, reason] : cases) {
        TempDir dir;
        // The bad line is passed as raw text, since a JSON value could not hold the same key
        // twice. The greeting behind it shows that the process still serves input.
        auto run = test_support::run_ov_ipc_lines(dir.path(), {line, invoke("greet", {{"name", "a"}}).dump()});
        EXPECT_EQ(run.status, 0);
        const auto errors = run.with_key("error");
        ASSERT_EQ(errors.size(), 1u) << reason;
        const std::string error = errors[0].value("error", "");
        EXPECT_NE(error.find("(" + reason), std::string::npos) << error.substr(0, 300);
        // The first case is more than two million characters long, so this bound proves that only
        // the start of the line is quoted.
        EXPECT_LT(error.size(), 600u);
        EXPECT_EQ(run.replies("greet").size(), 1u) << reason;
    }
}

}  // namespace
