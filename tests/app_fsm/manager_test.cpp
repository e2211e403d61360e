// The machine manager and the actor with the real machines, a headless shell for the UI events
// and a scripted tree runner.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app_fsm/active_state.hpp"
#include "app_fsm/actor.hpp"
#include "app_fsm/export_triggers.hpp"
#include "app_fsm/manager.hpp"
#include "background/extension_runner.hpp"
#include "background/extension_trees.hpp"
#include "extensions/registry.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/project_io_machine.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/scripted_node.hpp"
#include "support/temp_dir.hpp"

namespace {

using app_fsm::ChangeRecord;
using app_fsm::FsmManager;
using shell::headless::HeadlessShell;
using test_support::eventually;

// Records what state changes ask of the trees.
class ScriptedRunner final : public trees::TreeRunner {
public:
    // Only a reference to the shell is kept, so the shell must outlive each call the runner
    // receives.
    explicit ScriptedRunner(HeadlessShell& app) : app_(app) {}
    void stop_tree(std::string_view fsm_id) override {
        std::lock_guard lock(mutex_);
        // The number after "@" is how many events the shell had emitted when the call came. It
        // places tree calls and UI events on one time line: with 10 events before a transition,
        // "@12" means that two of the transition's events were already out.
        calls_.push_back("stop " + std::string(fsm_id) + " @" + std::to_string(app_.events().size()));
    }
    void start_tree(const states::types::StateKey& key) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("start " + states::types::to_string(key) + " @" + std::to_string(app_.events().size()));
    }
    void shutdown() override {}

    // Answers a copy taken under the lock, so a test can index into it while another thread adds
    // calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    HeadlessShell& app_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Stands in for the real exports: it notes the name of each trigger and runs nothing, so a test
// sees only when the machines ask for an export.
class RecordingTriggers final : public app_fsm::ExportTriggers {
public:
    void trigger(std::string_view name) override {
        std::lock_guard lock(mutex_);
        triggered.emplace_back(name);
    }
    // There is no run to wait for, so the answer is true at once, whatever the limit.
    bool wait_for_runs(std::chrono::milliseconds) override { return true; }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return triggered;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> triggered;
};

// Machine tests without the actor: nobody reads the event queue here, and events go straight to
// the manager through send(). The members initialize in the order declared, which matters because
// the runner needs the shell and `manager` is copied out of `created`.
struct Fixture : ::testing::Test {
    test_support::TempDir dir{"ostrel-fsm"};
    std::shared_ptr<HeadlessShell> app = HeadlessShell::create(test_support::app_paths_in(dir.path()));
    FsmManager::Created created = FsmManager::create();
    std::shared_ptr<FsmManager> manager = created.manager;
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>(*app);
    std::shared_ptr<RecordingTriggers> triggers = std::make_shared<RecordingTriggers>();
    std::shared_ptr<app_fsm::ActiveProjectPath> active = std::make_shared<app_fsm::ActiveProjectPath>();

    Fixture() {
        app->manage(manager);
        // The cast decides the type the shell files the object under. Code that looks for a
        // trees::TreeRunner would not find one managed as a ScriptedRunner.
        app->manage(std::static_pointer_cast<trees::TreeRunner>(runner));
        app->manage(std::static_pointer_cast<app_fsm::ExportTriggers>(triggers));
        app->manage(active);
        // Registering does not start a machine: each stays "unstarted" until start_fsm or a
        // parent's transition starts it.
        manager->register_machines();
    }
    ~Fixture() override { app->shut_down(); }

    // Goes past the queue and handles the event on the calling thread, so a test may read states
    // and events as soon as it returns. A refused event fails the test, but the ASSERT leaves only
    // this helper, not the test body.
    void send(const char* id, const char* event) {
        auto sent = manager->send_event_immediate(*app, id, event, "test");
        ASSERT_TRUE(sent) << id << " " << event << ": " << sent.error();
    }
    // Drives the app machine through its setup events until it stands in `target`. The state is
    // checked before each event, so a walk to "Updater" stops with UPDATER_DONE unsent, and a walk
    // to "Main" uses up all six events.
    void walk_app_to(std::string_view target) {
        ASSERT_TRUE(manager->start_fsm(*app, "app"));
        for (const char* event :
             {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"}) {
            if (manager->get_state("app") == target) return;
            send("app", event);
        }
    }
    // A position in the event list. Take it before an action and hand it to events_since to see
    // only what that action emitted.
    std::size_t mark() const { return app->events().size(); }
    // The events since `from`, each as "name from>to" (state changes) or "name payload".
    std::vector<std::string> events_since(std::size_t from) const {
        std::vector<std::string> out;
        auto all = app->events();
        for (std::size_t i = from; i < all.size(); ++i) {
            const auto& e = all[i];
            // State changes are told apart by the "fsm_id" key in their payload. Their time stamp
            // is left out of the text, so whole lists can be compared exactly; other events show
            // their full payload.
            if (e.payload.is_object() && e.payload.contains("fsm_id"))
                out.push_back(e.event + " " + e.payload["from"].get<std::string>() + ">" +
                              e.payload["to"].get<std::string>());
            else
                out.push_back(e.event + " " + e.payload.dump());
        }
        return out;
    }
};

TEST_F(Fixture, StartingAppReportsItsFirstStateOnceAndAgainNothing) {
    auto started = manager->start_fsm(*app, "app");
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, "LanguageSelect");
    // One change gives two events, a general one and one with the machine's id in its name, in
    // this order. The lists in the other tests rely on the same pairing.
    EXPECT_EQ(events_since(0), (std::vector<std::string>{"fsm-state-changed unstarted>LanguageSelect",
                                                         "fsm-state-changed:app unstarted>LanguageSelect"}));
    auto payload = app->events()[0].payload;
    // The first 56 characters end right after the "to" value, before the part that differs from
    // run to run. Comparing text instead of keys also pins the order of the keys.
    EXPECT_EQ(payload.dump().substr(0, 56), R"({"fsm_id":"app","from":"unstarted","to":"LanguageSelect")");
    EXPECT_TRUE(payload["timestamp"].is_number_unsigned());
    EXPECT_TRUE(payload["context"].is_null());
    const auto before = mark();
    // Starting a running machine answers its present state and emits no event.
    EXPECT_EQ(manager->start_fsm(*app, "app"), "LanguageSelect");
    EXPECT_EQ(mark(), before);
}

TEST_F(Fixture, UnknownIdsAndRefusedEvents) {
    EXPECT_EQ(manager->start_fsm(*app, "nope"), std::unexpected(std::string("FSM with id 'nope' not found")));
    // Ids are case-sensitive: "editor" is registered, "Editor" is not.
    EXPECT_EQ(manager->send_event_immediate(*app, "Editor", "SELECT_TEXT", "x"),
              std::unexpected(std::string("FSM with id 'Editor' not found")));
    // An unknown id gives no state at all, while a registered machine that has not run answers
    // "unstarted". Callers can tell the two apart.
    EXPECT_EQ(manager->get_state("nope"), std::nullopt);
    EXPECT_EQ(manager->get_state("editor"), "unstarted");
    walk_app_to("Main");
    const auto before = mark();
    // Closed has no transition for EXIT_START. A refusal must come back as an error with a text
    // and leave both the state and the event list as they were.
    auto refused = manager->send_event_immediate(*app, "project_io", "EXIT_START", "exit");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_EQ(mark(), before);
    EXPECT_EQ(manager->get_state("project_io"), "Closed");
}

TEST_F(Fixture, EnteringRestoreStartsTheChildrenInTableOrder) {
    walk_app_to("Updater");
    const auto from = mark();
    send("app", "UPDATER_DONE");
    // The parent's change is reported before its children start, and one child is finished before
    // the next begins: entering Closed sends project-io-closed before ui_panel reports anything.
    // The editor is absent because it waits for an opened project.
    EXPECT_EQ(
        events_since(from),
        (std::vector<std::string>{"fsm-state-changed Updater>Restore", "fsm-state-changed:app Updater>Restore",
                                  "fsm-state-changed unstarted>Closed", "fsm-state-changed:project_io unstarted>Closed",
                                  "project-io-closed null", "fsm-state-changed unstarted>Main",
                                  "fsm-state-changed:ui_panel unstarted>Main"}));
    // Restore has already started the children, so moving on to Main must not start or report them
    // a second time.
    const auto main = mark();
    send("app", "RESTORE_DONE");
    EXPECT_EQ(events_since(main),
              (std::vector<std::string>{"fsm-state-changed Restore>Main", "fsm-state-changed:app Restore>Main"}));
}

TEST_F(Fixture, ExitingStopsThePanelButKeepsProjectIo) {
    walk_app_to("Main");
    // Moves the panel off its first state, so the stop below has to report the state it was really
    // in, Assets, and not Main.
    send("ui_panel", "GOTO_ASSETS");
    const auto from = mark();
    send("app", "EXIT_START");
    EXPECT_EQ(
        events_since(from),
        (std::vector<std::string>{"fsm-state-changed Main>Exiting", "fsm-state-changed:app Main>Exiting",
                                  "fsm-state-changed Assets>stopped", "fsm-state-changed:ui_panel Assets>stopped"}));
    EXPECT_EQ(manager->get_state("ui_panel"), "stopped");
    // project_io is a child of app too, yet it must survive the exit: a stopped machine could not
    // take the events that close a project.
    EXPECT_EQ(manager->get_state("project_io"), "Closed");
    auto map = manager->machines().read();
    ASSERT_TRUE(map);
    // The panel's own telemetry names the machine that caused its stop.
    EXPECT_NE((*map)->at("ui_panel").telemetry().find("app"), std::string::npos);
}

TEST_F(Fixture, OpeningAProjectStartsEditorAndAutoExportAndAnnouncesThePath) {
    walk_app_to("Main");
    (void)active->path.with([](auto& p) { p = "/projects/霧の町"; });
    send("project_io", "LOAD_START");
    // Taken after LOAD_START, so the list below holds the events of LOAD_SUCCESS alone.
    const auto from = mark();
    const auto calls_before = runner->calls().size();
    send("project_io", "LOAD_SUCCESS");
    // The ready event comes between the project's own change and the start of its children, so a
    // listener hears of the path before the editor reports Idle.
    EXPECT_EQ(events_since(from),
              (std::vector<std::string>{
                  "fsm-state-changed Loading>Opened", "fsm-state-changed:project_io Loading>Opened",
                  R"(project-io-fully-ready {"path":"/projects/霧の町"})", "fsm-state-changed unstarted>Idle",
                  "fsm-state-changed:editor unstarted>Idle", "fsm-state-changed unstarted>Inactive",
                  "fsm-state-changed:auto_export unstarted>Inactive"}));
    // The tree of the state entered starts after both change events, before the ready event.
    auto calls = runner->calls();
    // Guards the two index reads below: with fewer calls they would run past the end of the
    // vector.
    ASSERT_GE(calls.size(), calls_before + 2);
    EXPECT_EQ(calls[calls_before], "stop project_io @" + std::to_string(from + 2));
    EXPECT_EQ(calls[calls_before + 1], "start project_io:Opened @" + std::to_string(from + 2));

    const auto closing = mark();
    send("project_io", "EXIT_START");
    // Entering Closing fires the exit exports, once. The check after EXIT_DONE repeats the same
    // list to show that reaching Closed does not fire them again.
    EXPECT_EQ(triggers->names(), std::vector<std::string>{"on_exit"});
    EXPECT_EQ(events_since(closing),
              (std::vector<std::string>{"fsm-state-changed Opened>Closing",
                                        "fsm-state-changed:project_io Opened>Closing", "fsm-state-changed Idle>stopped",
                                        "fsm-state-changed:editor Idle>stopped", "fsm-state-changed Inactive>stopped",
                                        "fsm-state-changed:auto_export Inactive>stopped"}));
    const auto closed = mark();
    send("project_io", "EXIT_DONE");
    EXPECT_EQ(events_since(closed),
              (std::vector<std::string>{"fsm-state-changed Closing>Closed",
                                        "fsm-state-changed:project_io Closing>Closed", "project-io-closed null"}));
    EXPECT_EQ(triggers->names(), std::vector<std::string>{"on_exit"});

    // Opened again: the children come back from "stopped".
    send("project_io", "LOAD_START");
    const auto again = mark();
    send("project_io", "LOAD_SUCCESS");
    // Indexes 0 and 1 are the project's own change and 2 is the ready event, so 3 is the editor's
    // first event. It starts from "stopped", not "unstarted", because it ran before.
    EXPECT_EQ(events_since(again)[3], "fsm-state-changed stopped>Idle");
}

TEST_F(Fixture, NoPathNoReadyEventAndAFailedLoadCloses) {
    walk_app_to("Main");
    send("project_io", "LOAD_START");
    auto from = mark();
    send("project_io", "LOAD_SUCCESS");
    // The active path was not set in this test. The load still succeeds, only without the ready
    // event, which would have no path to carry.
    for (const auto& e : events_since(from)) EXPECT_FALSE(e.starts_with("project-io-fully-ready")) << e;
    send("project_io", "EXIT_START");
    send("project_io", "EXIT_DONE");
    send("project_io", "LOAD_START");
    from = mark();
    // A failed load goes straight from Loading to Closed without passing Closing, and still
    // announces project-io-closed.
    send("project_io", "LOAD_FAIL");
    EXPECT_EQ(events_since(from),
              (std::vector<std::string>{"fsm-state-changed Loading>Closed",
                                        "fsm-state-changed:project_io Loading>Closed", "project-io-closed null"}));
}

TEST_F(Fixture, ASelfTransitionIsReportedButSwitchesNoTree) {
    walk_app_to("Main");
    const auto calls = runner->calls().size();
    const auto from = mark();
    send("ui_panel", "GOTO_MAIN");
    EXPECT_EQ(events_since(from),
              (std::vector<std::string>{"fsm-state-changed Main>Main", "fsm-state-changed:ui_panel Main>Main"}));
    // The panel's tree belongs to the state it is already in, so the runner must see neither a
    // stop nor a start. A restart here would throw away a running tree.
    EXPECT_EQ(runner->calls().size(), calls);
}

TEST(StopDescendants, RecordsRunningDescendantsDepthFirstAndLooksBelowStoppedOnes) {
    // Calls the stopping step on a bare map, without shell or manager. The map holds only two
    // machines: "app", where the walk begins, is not in it, nor are ui_panel and auto_export, and
    // the walk must pass over such ids without failing.
    app_fsm::MachineMap map;
    map.emplace("project_io", ostrel_fsm::AnyInterpreter(states::machines::create_project_io_fsm()));
    map.emplace("editor", ostrel_fsm::AnyInterpreter(states::machines::create_editor_fsm()));
    map.at("editor").start();  // its parent is not running
    std::vector<ChangeRecord> records;
    ASSERT_TRUE(FsmManager::stop_descendants_locked(map, "app", records, "app"));
    // project_io was not running and gets no record, but the walk still goes through it to the
    // editor below. Ending at the first machine at rest would leave the editor running.
    EXPECT_EQ(records, (std::vector<ChangeRecord>{{"editor", "Idle", "stopped"}}));

    map.at("project_io").start();
    // A stopped machine can be started again and begins at its first state, Idle.
    map.at("editor").start();
    records.clear();
    ASSERT_TRUE(FsmManager::stop_descendants_locked(map, "app", records, "app"));
    // The parent is recorded before its child. The order of the records is the order in which the
    // changes are reported.
    EXPECT_EQ(records, (std::vector<ChangeRecord>{{"project_io", "Closed", "stopped"}, {"editor", "Idle", "stopped"}}));
}

TEST(QueuedEvents, TheHundredAndFirstWaitsForRoomAndAGoneActorClosesTheQueue) {
    auto [manager, events] = FsmManager::create();
    // No actor runs here, so nothing takes events out: 100 sends fill the queue, and each returns
    // at once.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(manager->send_event("app", "X", "UI"));
    std::atomic<bool> sent{false};
    // The blocking send needs a thread of its own, since the test thread is the one that makes
    // room. The flag is set only after send_event returns, so it shows whether the call is still
    // waiting.
    std::thread producer([&, m = manager] {
        EXPECT_TRUE(m->send_event("app", "LAST", "UI"));
        sent = true;
    });
    // Waits 100 ms for something that must not happen.
    EXPECT_FALSE(eventually([&] { return sent.load(); }, std::chrono::milliseconds(100)));
    auto first = events.recv();
    ASSERT_TRUE(first);
    // Events leave in the order they came: the one received is an early "X", not the waiting
    // "LAST".
    EXPECT_EQ(*first, (states::types::FsmEventPayload{"app", "X", "UI"}));
    EXPECT_TRUE(eventually([&] { return sent.load(); }));
    // Joined before the queue closes, so the waiting send ends by getting its place and not by the
    // closing.
    producer.join();
    events.close();
    // With the receiving end closed a send must answer an error. Waiting for room would block the
    // caller forever.
    EXPECT_EQ(manager->send_event("app", "X", "UI"), std::unexpected(std::string("channel closed")));
}

struct ActorFixture : Fixture {
    ActorFixture() {
        // The actor takes over the receiving end, so from here on events sent with send_event are
        // handled by its loop and no longer stay in the queue.
        app_fsm::actor::start_fsm_actor(app, manager, std::move(created.events));
        created.manager.reset();
    }
};

TEST_F(ActorFixture, TheLoopDropsUnknownAndRefusedEventsAndGoesOn) {
    // Starting the actor starts the app machine as well, before the call returns: there is no
    // start_fsm here and no wait.
    EXPECT_EQ(manager->get_state("app"), "LanguageSelect");
    EXPECT_EQ(events_since(0), (std::vector<std::string>{"fsm-state-changed unstarted>LanguageSelect",
                                                         "fsm-state-changed:app unstarted>LanguageSelect"}));
    // A true answer means only that the event was queued. The unknown machine, the refused event
    // and the unknown event name come to light later, in the loop, and must not end it.
    ASSERT_TRUE(manager->send_event("nope", "LANGUAGE_SELECTED", "UI"));
    ASSERT_TRUE(manager->send_event("app", "RESTORE_DONE", "UI"));
    ASSERT_TRUE(manager->send_event("app", "NOT_AN_EVENT", "UI"));
    ASSERT_TRUE(manager->send_event("app", "LANGUAGE_SELECTED", "UI"));
    ASSERT_TRUE(eventually([&] { return manager->get_state("app") == "SkinSelect"; }));
    // The state changes before its events are reported, so seeing SkinSelect is not enough. Four
    // events are two from the start and two from this change; the three bad ones add none.
    ASSERT_TRUE(eventually([&] { return mark() == 4; }));
    EXPECT_EQ(events_since(2), (std::vector<std::string>{"fsm-state-changed LanguageSelect>SkinSelect",
                                                         "fsm-state-changed:app LanguageSelect>SkinSelect"}));
    auto map = manager->machines().read();
    ASSERT_TRUE(map);
    EXPECT_NE((*map)->at("app").telemetry().find("UI"), std::string::npos);
}

// The real extension runner with a tree on the language screen whose stop takes two seconds.
TEST(ActorWithRealTrees, StatesAreReadableWhileATreeTakesTwoSecondsToStop) {
    test_support::TempDir dir{"ostrel-fsm"};
    auto app = HeadlessShell::create(test_support::app_paths_in(dir.path()));
    auto created = FsmManager::create();
    auto manager = created.manager;
    // Shared with the node, so the counts stay readable after the tree has destroyed it.
    auto probe = std::make_shared<test_support::NodeProbe>();
    auto registry = std::make_shared<extensions::ExtensionRegistry>();
    registry->register_behavior(states::types::AppState::LanguageSelect, [probe](shell::AppHandle&) {
        return std::make_unique<test_support::ScriptedNode>(
            "SlowToStop", test_support::NodeScript{}.slow_stop(std::chrono::seconds(2)), probe);
    });
    auto trees = background::ExtensionRunner::create(registry, app, nullptr, std::nullopt, nullptr);
    app->manage(manager);
    app->manage(std::static_pointer_cast<trees::TreeRunner>(std::make_shared<background::ExtensionTrees>(trees)));
    manager->register_machines();
    app_fsm::actor::start_fsm_actor(app, manager, std::move(created.events));
    // The tree must be running before the language is chosen, or there would be no slow stop to
    // observe.
    ASSERT_TRUE(eventually([&] { return probe->ticks > 0; }));

    ASSERT_TRUE(manager->send_event("app", "LANGUAGE_SELECTED", "UI"));
    ASSERT_TRUE(eventually([&] { return probe->stops > 0; }));
    // The loop waits for the tree inside the change report; the machines answer meanwhile.
    EXPECT_EQ(manager->get_state("app"), "SkinSelect");
    // Shows that the state was read inside the two seconds of the stop. If the manager held its
    // lock while it waited for the tree, get_state would return only after the stop was done.
    EXPECT_EQ(probe->stops_done, 0) << "the answer waited for the tree's stop";
    // Lets the slow stop finish before the runner and the shell are shut down.
    EXPECT_TRUE(eventually([&] { return probe->stops_done > 0; }, std::chrono::seconds(30)));
    trees->shutdown();
    app->shut_down();
}

}  // namespace
