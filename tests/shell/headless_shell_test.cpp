/*
 * Checks the shell that runs without a window, by calling it as an application would and reading
 * back what it recorded. Each shell test builds its own BareShell, acts through the shared app
 * pointer, and then looks at the recorded events, dialogs, menu or exit code. Work that runs on
 * the UI thread or on workers has to be waited for before its effects are read. The last test
 * stands apart and checks how the application folders are chosen from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "shell/app_paths.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

using shell::headless::HeadlessShell;

// A bare shell whose application folders lie in a folder of the test's own.
struct BareShell {
    // Declared before the shell, so the folder exists when the shell is created from its path and
    // is removed only after this pointer to the shell is gone.
    test_support::TempDir dir{"ostrel-shell"};
    std::shared_ptr<HeadlessShell> app = HeadlessShell::create(test_support::app_paths_in(dir.path()));
};

TEST(HeadlessShell, ManagedStateKeepsTheFirstValuePerType) {
    BareShell bare;
    auto& app = bare.app;
    EXPECT_TRUE(app->manage(std::make_shared<int>(1)));
    // The type alone is the key, so a second int is refused and the stored 1 stays, while the
    // double asked for below was not stored and gives a null pointer.
    EXPECT_FALSE(app->manage(std::make_shared<int>(2)));
    EXPECT_EQ(app->state<int>(), 1);
    EXPECT_EQ(app->try_state<double>(), nullptr);
}

TEST(HeadlessShell, EmittedEventsAreRecordedInOrderAndReachBackendListeners) {
    BareShell bare;
    auto& app = bare.app;
    std::vector<json::Value> heard;
    // Keeps the payloads the backend listener sees, apart from the shell's own record. The
    // returned id is what unlisten needs to end the subscription.
    auto id = app->listen("load-project", [&](const json::Value& p) { heard.push_back(p); });
    ASSERT_TRUE(app->emit("load-project", "/a"));
    ASSERT_TRUE(app->emit("other", nullptr));
    // From here on "/b" is still recorded as an event but no longer heard, which is why there are
    // three events and a single heard payload.
    app->unlisten(id);
    ASSERT_TRUE(app->emit("load-project", "/b"));
    auto events = app->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, "load-project");
    EXPECT_EQ(events[1].event, "other");
    EXPECT_EQ(events[2].payload, json::Value("/b"));
    EXPECT_EQ(heard, (std::vector<json::Value>{"/a"}));
}

TEST(HeadlessShell, UiEventsReachListenersOnTheUiThread) {
    BareShell bare;
    auto& app = bare.app;
    // Atomic because the listener writes these on the UI thread while the test reads them from its
    // own.
    std::atomic<bool> on_ui{false};
    std::atomic<int> count{0};
    app->listen("auto-save-done", [&](const json::Value&) {
        on_ui = app->on_main_thread();
        ++count;
    });
    app->emit_from_ui("auto-save-done", nullptr);
    // The event is only queued by the call above; without this wait the counter could still be
    // zero when it is read.
    app->drain_ui_queue();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(on_ui);
    EXPECT_TRUE(app->events().empty());  // an event from the UI is not an event to the UI
}

TEST(HeadlessShell, EveryCallGetsExactlyOneReply) {
    BareShell bare;
    auto& app = bare.app;
    // No handler installed: the shell itself rejects the name.
    auto reply = app->call("greet");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json::Value("Command greet not found"));
    // A handler that takes the call and drops it unanswered still answers.
    app->set_invoke_handler([](shell::Invocation& inv) {
        // Moving the call into a local ends its life when the handler returns. Returning true
        // claims the call, so the reply has to come from the dropped call itself and not from the
        // shell's unknown-name answer.
        auto taken = std::move(inv);
        return true;
    });
    reply = app->call("anything");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, json::Value("Command anything ended without an answer"));
    // Answering twice: the first answer wins.
    app->set_invoke_handler([](shell::Invocation& inv) {
        // Later answers are ignored whatever their kind, so neither the second value nor the
        // rejection changes the reply of 1.
        inv.responder.resolve(1);
        inv.responder.resolve(2);
        inv.responder.reject("late");
        return true;
    });
    reply = app->call("twice");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json::Value(1));
    // No call may still be waiting for its answer, the dropped one included.
    EXPECT_TRUE(app->wait_for_replies(std::chrono::seconds(5)));
}

TEST(HeadlessShell, DialogsAreRecordedAndFileDialogsAnsweredFromTheScript) {
    BareShell bare;
    auto& app = bare.app;
    app->show_message_dialog({shell::MessageKind::Error, "Error [E2004]", "text"});
    // The message dialog is recorded through the UI queue, so the queue has to be emptied before
    // the list is read.
    app->drain_ui_queue();
    auto dialogs = app->message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Error [E2004]");
    // One answer for two dialogs: the first takes it and the second finds the script empty. Both
    // are recorded, whether answered or not.
    app->queue_file_dialog_answer(std::vector<std::filesystem::path>{"/novels/a.txt"});
    auto first = app->pick_paths({});
    auto second = app->pick_paths({});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at(0), "/novels/a.txt");
    EXPECT_FALSE(second);  // nothing scripted: cancelled
    EXPECT_EQ(app->file_dialogs().size(), 2u);
}

TEST(HeadlessShell, QuestionsAreAnsweredFromTheScriptOnAWorker) {
    BareShell bare;
    auto& app = bare.app;
    struct Answer {
        bool confirmed;
        bool on_ui;
    };
    // The two answers run on workers side by side: each records into its own slot, so the
    // order they finish in does not matter.
    std::mutex mutex;
    // Sized for both answers at once, so no slot moves while a worker writes. An empty optional
    // shows that a callback has not run, which a plain false could not.
    std::vector<std::optional<Answer>> answers(2);
    auto record = [&](std::size_t slot) {
        // The slot is captured by value because the parameter is gone once record returns; the
        // rest is captured by reference and lives until the test ends.
        return [&, slot](bool confirmed) {
            std::lock_guard lock(mutex);
            answers[slot] = Answer{confirmed, app->on_main_thread()};
        };
    };
    shell::MessageDialog question{shell::MessageKind::Info, "Clear", "Sure?"};
    question.buttons = shell::DialogButtons{"Delete", "Keep"};
    // Only the first question has a scripted answer. The second gets none and counts as not
    // confirmed.
    app->queue_confirm_answer(true);
    app->show_confirm_dialog(question, record(0));
    app->show_confirm_dialog({shell::MessageKind::Warning, "Again", "Sure?"}, record(1));  // unanswered
    app->drain_ui_queue();
    // The answers are read below without the lock, so the callbacks must have finished by then.
    ASSERT_TRUE(app->wait_for_tasks(std::chrono::seconds(5)));
    ASSERT_TRUE(answers[0] && answers[1]);
    EXPECT_TRUE(answers[0]->confirmed);
    EXPECT_FALSE(answers[1]->confirmed);
    EXPECT_FALSE(answers[0]->on_ui);
    EXPECT_FALSE(answers[1]->on_ui);
    auto dialogs = app->message_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].buttons, (shell::DialogButtons{"Delete", "Keep"}));
    // The second question named no buttons and is recorded with the default pair.
    EXPECT_EQ(dialogs[1].buttons, (shell::DialogButtons{"OK", "Cancel"}));
}

TEST(HeadlessShell, TheMenuModelIsRecordedAsDataAndCanBeRefused) {
    BareShell bare;
    auto& app = bare.app;
    std::vector<json::Value> installed;
    // The sink is handed each menu that is accepted; turning it into JSON makes the whole tree
    // comparable at once.
    app->set_menu_sink([&](const shell::Menu& m) { installed.push_back(shell::menu_to_json(m)); });
    shell::Menu menu;
    menu.items.push_back(shell::MenuItem::submenu(
        "File", {shell::MenuItem::action("new-project", "New Project...", "CmdOrCtrl+N"), shell::MenuItem::separator(),
                 shell::MenuItem::standard("close-window", "Close Window")}));
    ASSERT_TRUE(app->set_menu(menu));
    // A separator carries only its kind, a standard item has a role where an action has an id, and
    // items are enabled unless told otherwise.
    const json::Value expected =
        json::Value::array({json::Value{{"kind", "submenu"},
                                        {"label", "File"},
                                        {"enabled", true},
                                        {"children", json::Value::array({json::Value{{"kind", "action"},
                                                                                     {"id", "new-project"},
                                                                                     {"label", "New Project..."},
                                                                                     {"accelerator", "CmdOrCtrl+N"},
                                                                                     {"enabled", true}},
                                                                         json::Value{{"kind", "separator"}},
                                                                         json::Value{{"kind", "standard"},
                                                                                     {"role", "close-window"},
                                                                                     {"label", "Close Window"},
                                                                                     {"enabled", true}}})}}});
    EXPECT_EQ(installed, std::vector<json::Value>{expected});
    app->fail_set_menu("no menu bar");
    // A refused menu must change nothing: the checks below find the earlier menu still in place
    // and the sink called just once.
    auto refused = app->set_menu(shell::Menu{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no menu bar");
    EXPECT_EQ(shell::menu_to_json(*app->menu()), expected);
    EXPECT_EQ(installed.size(), 1u);
}

TEST(HeadlessShell, ExitRecordsTheFirstCode) {
    BareShell bare;
    auto& app = bare.app;
    app->exit(0);
    // The second code is ignored, so a later exit cannot turn the recorded success into a failure.
    app->exit(3);
    EXPECT_TRUE(app->wait_for_exit(std::chrono::seconds(1)));
    EXPECT_EQ(app->exit_code(), 0);
}

TEST(AppPaths, EnvironmentOverridesEachFolder) {
    ::setenv("OSTREL_DATA_DIR", "/x/data", 1);
    ::setenv("OSTREL_LOG_DIR", "/x/logs", 1);
    ::setenv("OSTREL_TEMP_DIR", "/x/tmp", 1);
    // With the three variables set, each folder is taken from its own variable as it stands, with
    // nothing appended.
    auto paths = shell::resolve_app_paths();
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->data_dir, "/x/data");
    EXPECT_EQ(paths->log_dir, "/x/logs");
    EXPECT_EQ(paths->temp_dir, "/x/tmp");
    ::unsetenv("OSTREL_LOG_DIR");
    ::setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    // The variables are read anew on each call. Without its own variable the log folder is "logs"
    // inside the data folder, and that still comes from the application's variable although
    // XDG_DATA_HOME is now set.
    paths = shell::resolve_app_paths();
    EXPECT_EQ(paths->log_dir, "/x/data/logs");
    ::unsetenv("OSTREL_DATA_DIR");
    // With the application's own variable gone, the data folder falls back to XDG_DATA_HOME, with
    // the application's identifier added as a subfolder because that place is shared between
    // programs.
    paths = shell::resolve_app_paths();
    EXPECT_EQ(paths->data_dir, std::filesystem::path("/home/u/.data") / shell::APP_IDENTIFIER);
    ::unsetenv("OSTREL_TEMP_DIR");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
