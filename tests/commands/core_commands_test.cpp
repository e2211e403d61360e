// The application core's own commands (error codes and dialogs, the file dialogs the page asks
// for, the log, the editor's action catalog), called in process on the headless shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "editor_actions/editor_action_catalog.hpp"
#include "json/value.hpp"
#include "support/app_backend.hpp"

namespace {

namespace fs = std::filesystem;
using shell::headless::Reply;
using test_support::Backend;
using test_support::read_file;

// The log file inside the backend's own temporary folder. LogInfo checks that the command reports
// this same path.
fs::path log_file(const Backend& backend) { return backend.dir.path() / "logs" / "ostrel-vivividi.current.log"; }

// The list does not depend on arguments; the second call passes one that is ignored.
TEST(ErrorCodes, ListsTheTenCodesTheSameWayEveryTime) {
    Backend backend;
    Reply first = backend.app->call("cmd_get_error_codes");
    Reply second = backend.app->call("cmd_get_error_codes", json::Value{{"ignored", 1}});
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.value, second.value);
    // An ASSERT, as the lines below index into the list.
    ASSERT_EQ(first.value.size(), 10u);
    // The label is "E" and the code: 1001 gives "E1001". Comparing dumps also fixes the order of
    // the keys.
    EXPECT_EQ(first.value.front().dump(), R"({"code":1001,"label":"E1001","tag":"ProjectNotFound"})");
    EXPECT_EQ(first.value[7].dump(), R"({"code":2004,"label":"E2004","tag":"IoError"})");
    EXPECT_EQ(first.value.back().dump(), R"({"code":9999,"label":"E9999","tag":"UnknownError"})");
}

// Each call answers null and leaves its dialog to be read afterwards, so the calls all run first
// and the dialogs are compared in one go, in the order of the calls.
TEST(ErrorDialog, ShowsTheCodedDialogAndAnswersNull) {
    Backend backend;
    struct Case {
        json::Value code;
        std::string message;
        std::string title;
        std::string text;
    };
    // A code comes as its bare tag or as an object with the tag as its one key and null as value.
    // The code line is appended to the message behind a blank line, even when the message is
    // empty: "" becomes "\n\n(Code: E1004)".
    const Case cases[] = {
        {"IoError", "保存できませんでした", "Error [E2004]", "保存できませんでした\n\n(Code: E2004)"},
        {"ProjectLocked", "", "Error [E1004]", "\n\n(Code: E1004)"},
        {json::Value{{"DiskFull", nullptr}}, "full", "Error [E2003]", "full\n\n(Code: E2003)"},
    };
    for (const auto& c : cases) {
        Reply reply = backend.app->call("cmd_show_error_dialog", json::Value{{"code", c.code}, {"message", c.message}});
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, nullptr);
    }
    // The dialogs are looked at only once the UI queue has run; before that a dialog may still be
    // waiting in it.
    backend.app->drain_ui_queue();
    auto dialogs = backend.app->message_dialogs();
    // The loop uses the index of a dialog to reach into `cases`, so the two counts must agree
    // first.
    ASSERT_EQ(dialogs.size(), std::size(cases));
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        EXPECT_EQ(dialogs[i].kind, shell::MessageKind::Error);
        EXPECT_EQ(dialogs[i].title, cases[i].title);
        EXPECT_EQ(dialogs[i].text, cases[i].text);
    }
}

TEST(ErrorDialog, ARejectedCallShowsNothing) {
    Backend backend;
    // Only the exact tag counts as a code: the label, the number, the tag in other capitals and
    // null are all refused.
    for (json::Value code : {json::Value("E2004"), json::Value(2004), json::Value("ioerror"), json::Value("IOERROR"),
                             json::Value(nullptr)}) {
        Reply reply = backend.app->call("cmd_show_error_dialog", json::Value{{"code", code}, {"message", "m"}});
        EXPECT_FALSE(reply.ok) << code.dump();
        EXPECT_TRUE(
            reply.value.get<std::string>().starts_with("invalid args `code` for command `cmd_show_error_dialog`: "))
            << reply.value.dump();
    }
    // `code` is read before `message`.
    Reply both = backend.app->call("cmd_show_error_dialog", json::Value{{"code", "Nope"}});
    EXPECT_TRUE(both.value.get<std::string>().starts_with("invalid args `code`")) << both.value.dump();
    // Drained here as well, so that an empty list cannot merely mean a dialog still waiting.
    backend.app->drain_ui_queue();
    EXPECT_TRUE(backend.app->message_dialogs().empty());
}

// Each file dialog shows as asked and answers the one path chosen, or null when cancelled.
TEST(FileDialogs, ShowWhatThePageAsksAndAnswerTheChosenPathOrNull) {
    Backend backend;
    using Kind = shell::FileDialogKind;
    // The filters as the page sends them; `shown_filters` below is the same list as the shell must
    // receive it.
    const json::Value filters = json::Value::array(
        {{{"name", "Text"}, {"extensions", {"txt", "text"}}}, {{"name", "All files"}, {"extensions", {"*"}}}});
    struct Case {
        std::string command;
        json::Value args;
        // What the user picks: nullopt and an empty list both stand for a cancelled dialog and
        // must both answer null.
        std::optional<std::vector<fs::path>> chosen;
        Kind kind;
        std::vector<shell::FileFilter> filters;
        std::optional<std::string> file_name;
        json::Value reply;
    };
    const std::vector<shell::FileFilter> shown_filters = {{"Text", {"txt", "text"}}, {"All files", {"*"}}};
    // Two paths chosen for one open dialog answer only the first. A null "defaultName" reaches the
    // shell as no file name at all, not as an empty one.
    const Case cases[] = {
        {"dialog_open_file",
         {{"title", "Import a text"}, {"filters", filters}},
         std::vector<fs::path>{"/novels/羅生門.txt", "/novels/second.txt"},
         Kind::OpenFile,
         shown_filters,
         std::nullopt,
         "/novels/羅生門.txt"},
        {"dialog_open_file",
         {{"title", "Import a text"}, {"filters", json::Value::array()}},
         std::nullopt,
         Kind::OpenFile,
         {},
         std::nullopt,
         nullptr},
        {"dialog_save_file",
         {{"title", "Export to"}, {"defaultName", "河童.txt"}, {"filters", filters}},
         std::vector<fs::path>{"/out/河童.txt"},
         Kind::SaveFile,
         shown_filters,
         "河童.txt",
         "/out/河童.txt"},
        {"dialog_save_file",
         {{"title", "Export to"}, {"defaultName", nullptr}, {"filters", json::Value::array()}},
         std::vector<fs::path>{},
         Kind::SaveFile,
         {},
         std::nullopt,
         nullptr},
        {"dialog_choose_folder",
         {{"title", "A folder"}},
         std::vector<fs::path>{"/out"},
         Kind::OpenFolder,
         {},
         std::nullopt,
         "/out"},
        {"dialog_choose_folder", {{"title", "A folder"}}, std::nullopt, Kind::OpenFolder, {}, std::nullopt, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // Queued before the call, because the reply already carries the chosen path.
        backend.app->queue_file_dialog_answer(c.chosen);
        Reply reply = backend.app->call(c.command, c.args);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, c.reply);
        const auto shown = backend.app->file_dialogs();
        // The shell keeps the dialogs of all rounds, so after round i there are i + 1 and the
        // newest is at index i.
        ASSERT_EQ(shown.size(), i + 1);
        EXPECT_EQ(shown[i].kind, c.kind);
        EXPECT_EQ(shown[i].title, c.args["title"].get<std::string>());
        ASSERT_EQ(shown[i].filters.size(), c.filters.size());
        for (std::size_t f = 0; f < c.filters.size(); ++f) {
            EXPECT_EQ(shown[i].filters[f].name, c.filters[f].name);
            EXPECT_EQ(shown[i].filters[f].extensions, c.filters[f].extensions);
        }
        EXPECT_EQ(shown[i].file_name, c.file_name);
        // No case passes a starting folder, and none may be made up for the dialog.
        EXPECT_FALSE(shown[i].directory);
    }
}

// A filter the page misnames is refused before any dialog shows.
TEST(FileDialogs, AMisshapenFilterShowsNoDialog) {
    Backend backend;
    // Three wrong shapes: a filter without extensions, extensions as a string where a list
    // belongs, and filters that are no list.
    for (json::Value filters : {json::Value::array({{{"name", "Text"}}}),
                                json::Value::array({{{"name", "Text"}, {"extensions", "txt"}}}), json::Value("txt")}) {
        Reply reply = backend.app->call("dialog_open_file", json::Value{{"title", "t"}, {"filters", filters}});
        EXPECT_FALSE(reply.ok) << filters.dump();
        EXPECT_TRUE(
            reply.value.get<std::string>().starts_with("invalid args `filters` for command `dialog_open_file`: "))
            << reply.value.dump();
    }
    EXPECT_TRUE(backend.app->file_dialogs().empty());
}

TEST(LogBatch, WritesCodedEntriesToTheFileFromTheView) {
    Backend backend;
    // Levels are taken as "warning", "ERROR" and "Info" alike. An entry may also be an array, with
    // its fields in the order level, code, feature, message, timestamp. The first entry has no
    // code and the third a null one; both are accepted but not written.
    json::Value entries = json::Value::array({
        {{"level", "warning"}, {"feature", "Editor"}, {"message", "uncoded warning"}, {"timestamp", 1.5}},
        {{"level", "ERROR"},
         {"code", "UiBinderLoadFailed"},
         {"feature", "Binder"},
         {"message", "binder failed"},
         {"timestamp", 1700000000000LL}},
        {{"level", "Info"}, {"code", nullptr}, {"feature", "Editor"}, {"message", "null code"}, {"timestamp", 2}},
        json::Value::array({"info", "AppSystemStatus", "Shell", "array form", 3.25}),
    });
    Reply reply = backend.app->call("log_batch", json::Value{{"entries", entries}, {"extra", true}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, nullptr);

    const auto text = read_file(log_file(backend));
    // Coded entries only, in order, with the backend's own time of writing.
    const auto binder = text.find("] [VIEW] [ERR601] binder failed\n");
    // The level and the code share one mark: an info entry with AppSystemStatus is written as
    // INF133.
    const auto array_form = text.find("] [VIEW] [INF133] array form\n");
    EXPECT_NE(binder, std::string::npos) << text;
    EXPECT_NE(array_form, std::string::npos) << text;
    EXPECT_LT(binder, array_form);
    EXPECT_EQ(text.find("uncoded warning"), std::string::npos);
    EXPECT_EQ(text.find("null code"), std::string::npos);
    // The search minds capitals, so the message "binder failed" does not match. Neither the
    // feature "Binder" nor the tag "UiBinderLoadFailed" may appear in the file.
    EXPECT_EQ(text.find("Binder"), std::string::npos);
    // The sender's timestamp is not written either.
    EXPECT_EQ(text.find("1700000000000"), std::string::npos);

    // An empty batch is a success, not a missing argument.
    Reply empty = backend.app->call("log_batch", json::Value{{"entries", json::Value::array()}});
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, nullptr);
}

TEST(LogBatch, OneBadEntryRejectsTheWholeBatch) {
    Backend backend;
    const json::Value good = {
        {"level", "info"}, {"code", "AppSystemStatus"}, {"feature", "F"}, {"message", "kept back"}, {"timestamp", 1}};
    // Builds a batch of the good entry and a copy spoiled in one field. A discarded value means
    // that the key is taken out, since null would be a value of its own.
    auto with = [&](const char* key, json::Value value) {
        json::Value bad = good;
        if (value.is_discarded())
            bad.erase(key);
        else
            bad[key] = std::move(value);
        return json::Value{{"entries", json::Value::array({good, bad})}};
    };
    const json::Value discarded = json::Value(json::Value::value_t::discarded);
    // "WARNING" is refused here although "warning" passes in the test above. The last three cases
    // spoil the list itself: an object in its place, an array entry with four of its five fields,
    // and no "entries" at all.
    for (const json::Value& args :
         {with("level", "WARNING"), with("level", "wrn"), with("code", 601), with("code", "uiBinderLoadFailed"),
          with("timestamp", discarded), with("message", discarded), with("timestamp", "now"),
          json::Value{{"entries", good}},
          json::Value{{"entries", json::Value::array({json::Value::array({"info", nullptr, "F", "M"})})}},
          json::Value::object()}) {
        Reply reply = backend.app->call("log_batch", args);
        EXPECT_FALSE(reply.ok) << args.dump();
        EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `entries` for command `log_batch`: "))
            << reply.value.dump();
    }
    // The good entry stands first in the batch, so this fails if entries are written before the
    // whole batch has been read.
    EXPECT_EQ(read_file(log_file(backend)).find("kept back"), std::string::npos);
}

TEST(LogInfo, GivesThePathsAndTheActiveFile) {
    Backend backend;
    const auto dir = backend.dir.path() / "logs";
    Reply reply = backend.app->call("get_log_info");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    std::vector<std::string> keys;
    for (auto it = reply.value.begin(); it != reply.value.end(); ++it) keys.push_back(it.key());
    // The order is part of the check: sorted by name, "log_content" would come first.
    EXPECT_EQ(keys, (std::vector<std::string>{"log_dir", "log_file_path", "log_content"}));
    EXPECT_EQ(reply.value["log_dir"], dir.string());
    EXPECT_EQ(reply.value["log_file_path"], (dir / "ostrel-vivividi.current.log").string());
    // The file is read after the reply, so the two match only if nothing is logged in between.
    EXPECT_EQ(reply.value["log_content"], read_file(log_file(backend)));
    EXPECT_NE(reply.value["log_content"].get<std::string>().find("Logger initialized and ready."), std::string::npos);

    // A missing file is no error of the command: the paths stay the same and a fixed sentence
    // takes the place of the content.
    fs::remove(log_file(backend));
    Reply missing = backend.app->call("get_log_info");
    EXPECT_EQ(missing.value["log_content"], "Log file does not exist yet");
    EXPECT_EQ(missing.value["log_file_path"], (dir / "ostrel-vivividi.current.log").string());

    // FF and FE never occur in UTF-8, so this content cannot be handed on as text. The stream is a
    // temporary and closes at the end of the statement, which puts the bytes in the file before
    // the next call.
    std::ofstream(log_file(backend), std::ios::binary) << "ok\n\xff\xfe broken\n";
    EXPECT_EQ(backend.app->call("get_log_info").value["log_content"], "Failed to read log file");
}

TEST(EditorActionCatalog, AnswersTheCatalogForTheLocale) {
    Backend backend;
    namespace catalog = editor_actions;
    struct Case {
        json::Value args;
        std::optional<std::string> locale;
    };
    // A null locale must act like a missing one, so both are compared with the catalog for
    // nullopt.
    for (const auto& c : {Case{json::Value::object(), std::nullopt}, Case{{{"locale", nullptr}}, std::nullopt},
                          Case{{{"locale", "en-US"}}, "en-US"}, Case{{{"locale", "ja"}}, "ja"}}) {
        Reply reply = backend.app->call("get_editor_action_catalog", c.args);
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value, catalog::get_editor_action_catalog_json(c.locale)) << c.args.dump();
    }
    // The loop would also pass if the catalog took no notice of the locale; this makes sure that
    // two languages really differ.
    EXPECT_NE(backend.app->call("get_editor_action_catalog", {{"locale", "en"}}).value,
              backend.app->call("get_editor_action_catalog", {{"locale", "ja"}}).value);
    // A locale of the wrong type is refused and does not fall back to the default.
    Reply bad = backend.app->call("get_editor_action_catalog", {{"locale", 1}});
    EXPECT_EQ(bad.value,
              "invalid args `locale` for command `get_editor_action_catalog`: invalid type: integer `1`, "
              "expected a string");
}

}  // namespace
