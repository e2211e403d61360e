// The menu actions on the headless shell: events, file and question dialogs,
// the opener, window placement, deleting temporary data and clearing data.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <utility>

#include "lock/project_lock.hpp"
#include "menu/lang_state.hpp"
#include "menu/menu_actions.hpp"
#include "menu/menu_bar.hpp"
#include "menu_test_support.hpp"
#include "recent_projects/recent_projects.hpp"
#include "support/app_backend.hpp"
#include "support/process_log.hpp"
#include "window_state/layout_template.hpp"

namespace {

namespace fs = std::filesystem;
using menu_test::set_recent;
using recent_projects::RecentList;
using recent_projects::RecentProjectsState;
using shell::headless::EmittedEvent;
using test_support::Backend;
using test_support::write_file;

// Clicks the item and waits until the action, dialogs included, has finished.
void click(Backend& b, const std::string& id) {
    b.app->click_menu(id);
    // Drained before and after the wait: the click may queue work that starts a task, and a
    // finished task may queue its result for the UI in turn.
    b.app->drain_ui_queue();
    // In a helper, ASSERT leaves only the helper. The test itself goes on, with the failure
    // recorded.
    ASSERT_TRUE(b.app->wait_for_tasks(std::chrono::seconds(10)));
    b.app->drain_ui_queue();
}

// Sets the language through the update_menu_labels command, so the dialog tests below also rely on
// the actions reading the language that command stored.
void set_language(Backend& b, const std::string& lang) {
    ASSERT_TRUE(b.app->call("update_menu_labels", {{"lang", lang}}).ok);
}

// The events of the menu, without the machines' start-up reports.
std::vector<std::pair<std::string, json::Value>> events_of(const Backend& b) {
    // Returns copies of name and payload in the order they were sent, so tests can compare the
    // whole list and notice extra events as well as missing ones.
    std::vector<std::pair<std::string, json::Value>> out;
    for (const auto& e : b.app->events())
        if (!e.event.starts_with("fsm-state-changed")) out.emplace_back(e.event, e.payload);
    return out;
}

using Events = std::vector<std::pair<std::string, json::Value>>;

TEST(MenuActions, PlainItemsSendTheirEventToTheUi) {
    const std::pair<const char*, const char*> cases[] = {
        {"new-sample-project", "load-sample-project"},
        {"open-privacy-policy", "open-privacy-policy"},
        {"open-credits", "open-credits"},
        {"debug-fsm-ui", "open-debug-fsm"},
        {"debug-legal-manager", "open-debug-legal"},
    };
    for (const auto& [id, event] : cases) {
        SCOPED_TRACE(id);
        // A new backend for each item, so that the list of events holds this click alone.
        Backend b;
        click(b, id);
        // The nullptr stands for a JSON null: these events carry no payload.
        EXPECT_EQ(events_of(b), (Events{{event, nullptr}}));
    }
}

TEST(MenuActions, IdsThatNameNoActionAreIgnored) {
    Backend b;
    // A filled recent list and a known work area give a wrongly accepted id something to act on,
    // so it would show up in the checks below.
    set_recent(b, {"a", "b", "c"});
    b.app->main_window()->set_work_area({{0, 25}, {1440, 875}});
    // Near misses of real ids. With three entries the valid positions are 0 to 2, so 3 is just
    // past the end. 18446744073709551615 is the largest unsigned 64-bit number and the one after
    // it no longer fits, so the parser has to refuse overflow instead of wrapping round to a small
    // position.
    const char* ids[] = {"",
                         "New-Project",
                         "new-project ",
                         "recent-project-",
                         "recent-project-a",
                         "recent-project--1",
                         "recent-project-1a",
                         "recent-project-+",
                         "recent-project- 1",
                         "recent-project-3",
                         "recent-project-18446744073709551615",
                         "recent-project-18446744073709551616",
                         "template-",
                         "template-centre",
                         "template-TL",
                         "template-center ",
                         "quit",
                         "about"};
    const test_support::LogMark quiet;
    // The ids share one backend, so a single stray event, dialog or window move by one of them
    // fails the checks after the loop.
    for (const char* id : ids) click(b, id);
    EXPECT_TRUE(events_of(b).empty());
    EXPECT_TRUE(b.app->message_dialogs().empty());
    EXPECT_TRUE(b.app->file_dialogs().empty());
    EXPECT_TRUE(b.app->opened().empty());
    EXPECT_TRUE(b.app->main_window()->geometry_calls().empty());
    // An unknown id is passed over without a log line.
    EXPECT_EQ(quiet.text(), "");
}

TEST(MenuActions, OpenRecentOpensTheEntryAtThatPositionOfTheCurrentList) {
    Backend b;
    set_recent(b, {"a", "b", "c"});
    // Positions count from 0, so 2 is the third entry, /novels/c. The number may have a plus sign
    // or leading zeros: "+1" gives b and "0000" gives a.
    click(b, "recent-project-2");
    click(b, "recent-project-+1");
    click(b, "recent-project-0000");
    EXPECT_EQ(events_of(b),
              (Events{{"load-project", "/novels/c"}, {"load-project", "/novels/b"}, {"load-project", "/novels/a"}}));

    // The menu was built from two entries; a new one in front shifts them.
    set_recent(b, {"a", "b"});
    ASSERT_TRUE(b.app->call("update_menu_labels", {{"lang", "en"}}).ok);
    // The list now has two entries, so position 2 is past its end and the count stays at three
    // events.
    click(b, "recent-project-2");
    EXPECT_EQ(events_of(b).size(), 3u);
    // Puts n at the front after the menu was built. Position 0 then gives n and not a, because the
    // action reads the list at the time of the click.
    ASSERT_TRUE(b.app->call("add_to_recent", {{"name", "n"}, {"path", "/novels/n"}}).ok);
    click(b, "recent-project-0");
    EXPECT_EQ(b.app->events().back().payload, "/novels/n");

    // An unusable list: nothing.
    try {
        (void)b.app->state<RecentProjectsState>().with_list([](RecentList&) { throw std::runtime_error("x"); });
    } catch (const std::runtime_error&) {}
    // The exception thrown inside with_list has left the list unusable. The click finds no entry
    // and sends nothing, so the count stays at the four events sent so far.
    click(b, "recent-project-0");
    EXPECT_EQ(events_of(b).size(), 4u);
}

TEST(MenuActions, NewProjectAsksForAFolder) {
    Backend b;
    click(b, "new-project");  // no answer: cancelled
    b.app->queue_file_dialog_answer(std::vector<fs::path>{"/novels/新しい小説"});
    click(b, "new-project");
    // Two clicks but one event: a cancelled dialog sends nothing.
    EXPECT_EQ(events_of(b), (Events{{"new-project-request", "/novels/新しい小説"}}));
    auto dialogs = b.app->file_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].kind, shell::FileDialogKind::OpenFolder);
    // A folder is being chosen, so there is no file type to filter by.
    EXPECT_TRUE(dialogs[0].filters.empty());
}

// Titled in the menu's language, and opened on the home folder, where a typed name is taken.
TEST(MenuActions, TheNewProjectDialogIsTitledInTheLanguageAndOpensAtHome) {
    const char* home = std::getenv("HOME");
    // Ends the test if HOME is not set, since a path can't be built from a null pointer further
    // down.
    ASSERT_NE(home, nullptr);
    for (const auto& [lang, title] :
         {std::pair<std::string, std::string>{"en", "Choose the Folder for the New Project"},
          {"ja", "新規プロジェクトを作るフォルダーを選択"}}) {
        // One backend per language, so that dialogs[0] is the dialog of this language.
        Backend b;
        set_language(b, lang);
        click(b, "new-project");
        auto dialogs = b.app->file_dialogs();
        ASSERT_EQ(dialogs.size(), 1u) << lang;
        EXPECT_EQ(dialogs[0].title, title) << lang;
        EXPECT_EQ(dialogs[0].directory, std::optional<fs::path>(home)) << lang;
    }
}

TEST(MenuActions, OpenProjectAsksForAProjectFileAndSendsItsFullPath) {
    Backend b;
    // An explicit empty answer, which counts as cancelling just like no answer at all.
    b.app->queue_file_dialog_answer(std::nullopt);
    click(b, "open-project");
    b.app->queue_file_dialog_answer(std::vector<fs::path>{"/novels/長編/project.json.zarn"});
    click(b, "open-project");
    // Bytes that are not UTF-8 reach the UI as replacement characters.
    b.app->queue_file_dialog_answer(std::vector<fs::path>{"/novels/\xff\xfe/project.json.zarn"});
    click(b, "open-project");
    // Three clicks and two events, as the first was cancelled. Each of the two bad bytes ff and fe
    // becomes one replacement character.
    EXPECT_EQ(events_of(b), (Events{{"load-project", "/novels/長編/project.json.zarn"},
                                    {"load-project", "/novels/\uFFFD\uFFFD/project.json.zarn"}}));
    auto dialogs = b.app->file_dialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].kind, shell::FileDialogKind::OpenFile);
    ASSERT_EQ(dialogs[0].filters.size(), 1u);
    EXPECT_EQ(dialogs[0].filters[0].name, "Ostrel Vivividi Project");
    // The extension is "zarn" alone, without a dot, although project files end in ".json.zarn".
    EXPECT_EQ(dialogs[0].filters[0].extensions, (std::vector<std::string>{"zarn"}));
    // Unlike the New Project dialog, this one sets neither a title nor a starting folder.
    EXPECT_TRUE(dialogs[0].title.empty());
    EXPECT_FALSE(dialogs[0].directory.has_value());
}

// Goes through every template, so a new one is covered as soon as it is in ALL_TEMPLATES.
TEST(MenuActions, LayoutTemplatesPlaceTheMainWindow) {
    const shell::WorkArea area{{0, 25}, {1440, 875}};
    for (auto layout : window_state::ALL_TEMPLATES) {
        const std::string id(window_state::menu_id(layout));
        SCOPED_TRACE(id);
        Backend b;
        b.app->main_window()->set_work_area(area);
        click(b, id);
        // The expected place comes from window_state::place itself, so this checks that the click
        // applies the right template to the window, not that the geometry is right.
        const auto expected = window_state::place(layout, area);
        EXPECT_EQ(b.app->main_window()->outer_size(), expected.size);
        EXPECT_EQ(b.app->main_window()->outer_position(), expected.position);
    }
    Backend b;
    b.app->main_window()->set_work_area(area);
    // With the main window closed the click has to do nothing, instead of working on a window that
    // is gone.
    b.app->close_main_window();
    click(b, "template-tl");
    EXPECT_TRUE(b.app->main_window()->geometry_calls().empty());
}

TEST(MenuActions, WebPagesAndTheLogFolderOpenInTheDefaultHandler) {
    Backend b;
    click(b, "open-terms");
    click(b, "open-support");
    click(b, "show-system-log");
    // Registered after the first clicks, and the next ones already use it: the addresses are
    // looked up at each click, with the defaults of WebAddresses until some are managed.
    ASSERT_TRUE(b.app->manage(std::make_shared<menu::WebAddresses>(
        menu::WebAddresses{"https://site.example/novels", "https://forum.example/c/help"})));
    click(b, "open-terms");
    click(b, "open-support");
    const menu::WebAddresses defaults;
    // The terms page is the site's base address with "/terms" added, while the forum address is
    // opened as it stands. The log folder is passed as a plain path.
    EXPECT_EQ(b.app->opened(),
              (std::vector<std::string>{defaults.site_base + "/terms", defaults.support_forum,
                                        (b.dir.path() / "logs").string(), "https://site.example/novels/terms",
                                        "https://forum.example/c/help"}));

    // Opener failures of these items are not reported anywhere.
    const test_support::LogMark quiet;
    b.app->fail_opener("no handler");
    for (const char* id : {"open-terms", "open-support", "show-system-log"}) click(b, id);
    EXPECT_EQ(quiet.text(), "");
    EXPECT_TRUE(b.app->message_dialogs().empty());
}

// Unlike the items above, this one reports a failed opener in the log, together with the opener's
// own text.
TEST(MenuActions, OpenDataFolderOpensItOrLogsWhyNot) {
    const test_support::LogMark log;
    Backend b;
    click(b, "open-db-folder");
    EXPECT_EQ(b.app->opened(), (std::vector<std::string>{(b.dir.path() / "data").string()}));
    b.app->fail_opener("Operation not supported");
    click(b, "open-db-folder");
    EXPECT_NE(log.text().find("[CORE] [ERR125] Failed to open app data folder: Operation not supported\n"),
              std::string::npos);

    auto no_data_dir = shell::headless::HeadlessShell::create({"", b.dir.path() / "logs", b.dir.path() / "temp"});
    // Calls the handler directly on a second shell whose data folder can't be resolved. That gets
    // a message of its own, and the opener is never asked.
    menu::handle_menu_event(*no_data_dir, "open-db-folder");
    EXPECT_NE(log.text().find("[CORE] [ERR125] Could not resolve app data directory\n"), std::string::npos);
    EXPECT_TRUE(no_data_dir->opened().empty());
}

// The words one confirmation dialog has to show in one language. Cases are filled in by position,
// so the order of the fields matters.
struct QuestionCase {
    std::string lang;
    std::string title;
    std::string text;
    std::string ok;
    std::string cancel;
};

const std::string CLEAR_TEMP_EN_TEXT =
    "Are you sure you want to clear all replicated asset files from the temporary directory?";
const std::string CLEAR_TEMP_JA_TEXT = "一時フォルダに保存されたアセットの複製データをすべて削除しますか？";

TEST(MenuActions, ClearTemporaryDataAsksInTheCurrentLanguageAndCancelKeepsEverything) {
    // Only the exact tag "ja" selects Japanese. "ja-JP" falls back to English, as the third case
    // shows.
    const QuestionCase cases[] = {
        {"en", "Clear Temporary Data", CLEAR_TEMP_EN_TEXT, "Delete", "Cancel"},
        {"ja", "一時データの削除", CLEAR_TEMP_JA_TEXT, "削除", "キャンセル"},
        {"ja-JP", "Clear Temporary Data", CLEAR_TEMP_EN_TEXT, "Delete", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Backend b;
        write_file(b.temp_data_folder() / "images" / "cover.png", "png");
        set_language(b, c.lang);
        // One answer for two clicks: the first is an explicit no, and the second finds the queue
        // empty.
        b.app->queue_confirm_answer(false);
        click(b, "clear-temp-data");
        click(b, "clear-temp-data");  // no answer at all counts as Cancel
        auto dialogs = b.app->message_dialogs();
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[0].kind, shell::MessageKind::Info);
        EXPECT_EQ(dialogs[0].title, c.title);
        EXPECT_EQ(dialogs[0].text, c.text);
        // The confirming button comes first, the cancelling one second.
        EXPECT_EQ(dialogs[0].buttons, (shell::DialogButtons{c.ok, c.cancel}));
        // Checked after both clicks, so neither way of declining may delete anything.
        EXPECT_TRUE(fs::exists(b.temp_data_folder() / "images" / "cover.png"));
    }
}

TEST(MenuActions, ClearTemporaryDataDeletesTheFolderAndLogsIt) {
    const test_support::LogMark log;
    Backend b;
    write_file(b.temp_data_folder() / "images" / "cover.png", "png");
    write_file(b.temp_data_folder() / "sample" / "a" / "b.json", "{}");
    // Lies beside the temporary data folder, not in it, and so has to survive.
    write_file(b.dir.path() / "temp" / "ostrel" / "other.txt", "stays");
    // A lock file nobody holds is left over from an earlier run: no open project.
    write_file(b.temp_data_folder() / "stale" / ".lock", "");
    b.app->queue_confirm_answer(true);
    click(b, "clear-temp-data");
    // The folder itself goes, not just what is in it.
    EXPECT_FALSE(fs::exists(b.temp_data_folder()));
    EXPECT_TRUE(fs::exists(b.dir.path() / "temp" / "ostrel" / "other.txt"));
    const std::string line =
        "[CORE] [INF133] Successfully cleared temporary directory: \"" + b.temp_data_folder().string() + "\"\n";
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();

    // Nothing there any more: nothing happens and nothing is logged.
    const test_support::LogMark quiet;
    b.app->queue_confirm_answer(true);
    click(b, "clear-temp-data");
    // With no folder to clear, even a confirmed click stays silent, so the log never reports a
    // clearing that did not take place.
    EXPECT_EQ(quiet.text(), "");
    EXPECT_FALSE(fs::exists(b.temp_data_folder()));
}

TEST(MenuActions, ClearTemporaryDataKeepsTheFolderOfAnOpenProject) {
    const test_support::LogMark log;
    Backend b;
    // The open project lies two levels down, so the folders above it have to stay while their
    // other content goes.
    const fs::path sample = b.temp_data_folder() / "samples" / "サンプル";
    write_file(sample / "project.json.zarn", "{}");
    write_file(sample / "assets" / "image.png", "png");
    write_file(b.temp_data_folder() / "samples" / "old" / "project.json.zarn", "{}");
    write_file(b.temp_data_folder() / "images" / "cover.png", "png");
    // Holding the lock is what marks the project as open; it stays held until it is released
    // further down.
    auto lock = lock::ProjectLock::acquire(sample);
    ASSERT_TRUE(lock.has_value()) << lock.error();

    b.app->queue_confirm_answer(true);
    click(b, "clear-temp-data");
    EXPECT_TRUE(fs::exists(sample / "project.json.zarn"));
    // The project's folder is kept with its content, not only the project file.
    EXPECT_TRUE(fs::exists(sample / "assets" / "image.png"));
    EXPECT_FALSE(fs::exists(b.temp_data_folder() / "samples" / "old"));
    EXPECT_FALSE(fs::exists(b.temp_data_folder() / "images"));
    // The log line names the folders that were kept, so a partial clearing can be told from a full
    // one.
    const std::string line = "[CORE] [INF133] Successfully cleared temporary directory: \"" +
                             b.temp_data_folder().string() + "\"; kept the open projects \"" + sample.string() + "\"\n";
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();

    // Once the project is closed, its folder goes too.
    lock::ProjectLock::release(std::move(*lock));
    b.app->queue_confirm_answer(true);
    click(b, "clear-temp-data");
    EXPECT_FALSE(fs::exists(b.temp_data_folder()));
}

// Without a way to restart in an orderly manner the action stops before asking or clearing
// anything, so the user is not left with data half cleared.
TEST(MenuActions, ClearAllDataRefusesWhileNoOrderlyExitCanRestart) {
    const std::pair<std::string, std::string> cases[] = {{"en", "Clear Data & Restart"},
                                                         {"ja", "データの消去と再起動"}};
    for (const auto& [lang, title] : cases) {
        SCOPED_TRACE(lang);
        Backend b;
        b.app->state<menu::OrderlyRestart>().restart = nullptr;
        set_language(b, lang);
        // A yes is waiting, but no question is asked, so it can't set off the clearing.
        b.app->queue_confirm_answer(true);
        click(b, "clear-data");
        auto dialogs = b.app->message_dialogs();
        // A single dialog: the notice takes the place of the question.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, title);
        EXPECT_FALSE(dialogs[0].buttons.has_value());  // a notice, not a question
        EXPECT_NE(dialogs[0].text.find(lang == "ja" ? "何も消去していません" : "Nothing was cleared"),
                  std::string::npos);
        // Neither the web view's data nor the running process is touched.
        EXPECT_EQ(b.app->browsing_data_clears(), 0);
        EXPECT_EQ(b.app->restart_count(), 0);
    }
}

TEST(MenuActions, ClearAllDataClearsTheWebViewAndRestartsThroughTheOrderlyExit) {
    const QuestionCase cases[] = {
        {"en", "Clear Data & Restart",
         "Are you sure you want to clear all settings, cache, and temporary data?\n\nWarning: The app will restart "
         "automatically. Please ensure your work is saved to avoid any unexpected issues.",
         "Clear and Restart", "Cancel"},
        {"ja", "データの消去と再起動",
         "設定、キャッシュ、およびすべての一時データを消去しますか？\n\n注意：実行するとアプリが自動的に再起動されます"
         "。"
         "予期せぬ不具合を防ぐため、重要な作業が保存されていることを確認してください。",
         "消去して再起動", "キャンセル"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Backend b;
        // Shared with the callback, which keeps its own reference so that the counter lives as
        // long as either of them. Atomic, since the action may run on another thread than the
        // test.
        auto restarts = std::make_shared<std::atomic<int>>(0);
        // In place of the real sequence, which ends the process.
        b.app->state<menu::OrderlyRestart>().restart = [restarts](shell::AppHandle&) { ++*restarts; };
        write_file(b.temp_data_folder() / "images" / "cover.png", "png");
        write_file(b.dir.path() / "data" / "app_state.json", "{\n  \"sidebar_width\": 300.0\n}");
        set_language(b, c.lang);

        // The declined round comes first, so the zero counts below show that nothing happens
        // before the answer.
        b.app->queue_confirm_answer(false);
        click(b, "clear-data");
        EXPECT_EQ(b.app->browsing_data_clears(), 0);
        EXPECT_EQ(*restarts, 0);

        b.app->queue_confirm_answer(true);
        click(b, "clear-data");
        auto dialogs = b.app->message_dialogs();
        // One dialog from each round. The second, dialogs[1], is the confirmed one whose words are
        // compared.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].title, c.title);
        EXPECT_EQ(dialogs[1].text, c.text);
        EXPECT_EQ(dialogs[1].buttons, (shell::DialogButtons{c.ok, c.cancel}));
        // Confirming clears the web view's data once and calls the restart callback once.
        EXPECT_EQ(b.app->browsing_data_clears(), 1);
        EXPECT_EQ(*restarts, 1);
        EXPECT_EQ(b.app->restart_count(), 0);  // never the shell's direct restart
        // The action deletes no files itself: temporary data and settings are both still there
        // once the callback has run.
        EXPECT_TRUE(fs::exists(b.temp_data_folder() / "images" / "cover.png"));
        EXPECT_TRUE(fs::exists(b.dir.path() / "data" / "app_state.json"));
    }
}

}  // namespace
