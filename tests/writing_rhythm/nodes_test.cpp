// The writing-rhythm trees through the real extension runner on the set-up backend, with
// shortened intervals: flushes, the aggregation's flow lines and lock, the editor's save
// requests, and aborts that leave every lock free.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "background/extension_runner.hpp"
#include "behavior_tree/core/parallel.hpp"
#include "commands/lifecycle.hpp"
#include "extensions/registry.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/listed_extension.hpp"
#include "support/process_log.hpp"
#include "writing_rhythm/extension.hpp"
#include "writing_rhythm/manager.hpp"
#include "writing_rhythm/nodes.hpp"

namespace {

using namespace std::chrono_literals;
using behavior_tree::core::BehaviorNode;
using behavior_tree::core::NodeStatus;
using states::types::EditorState;
using states::types::ProjectIoState;
using states::types::StateKey;
using states::types::UiPanelState;
using writing_rhythm::WritingRhythmManager;
using namespace writing_rhythm::nodes;
using test_support::eventually;

// The lock name is made from the same id, as "db:stats:" + PROJECT, so tests that take the lock by
// hand contend with the node under test.
const char* const PROJECT = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The system clock is needed here, not the steady one: the values serve as event timestamps and
// also bound the time range that stored_chunks reads.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Members are built in declaration order, and manager is fetched out of backend->app, so backend
// must stay above it. The log mark comes first, so lines written while the backend starts also lie
// behind it. The runner stays null in tests that drive a node by hand.
struct WritingRhythmTrees : ::testing::Test {
    test_support::LogMark log_mark;
    std::unique_ptr<test_support::Backend> backend = std::make_unique<test_support::Backend>();
    std::shared_ptr<WritingRhythmManager> manager = backend->app->try_state<WritingRhythmManager>();
    std::shared_ptr<background::ExtensionRunner> runner;

    // Builds a registry whose single extension answers for one key, then starts that key's tree
    // directly, with no state machine involved. The tree is filed under the key's machine id,
    // which is why tests later stop it as "project_io" or "editor".
    void run_with(StateKey key, extensions::BehaviorFactory factory) {
        std::vector<std::unique_ptr<extensions::Extension>> list;
        // The element is pushed because a braced vector list would have to copy a unique_ptr.
        list.push_back(std::make_unique<test_support::ListedExtension>(
            "t", std::vector<StateKey>{key}, test_support::ListedExtension::Factories{{key, factory}}));
        auto registry = std::make_shared<extensions::ExtensionRegistry>(
            extensions::ExtensionLoader::build_registry(std::move(list), *backend->app));
        runner = background::ExtensionRunner::create(registry, backend->app, manager, std::nullopt, nullptr);
        runner->start_tree(states::types::machine_id(key), states::types::state_name(key), key);
    }
    // Gives nullopt while no tree is active, which lets callers poll it. It dereferences the
    // runner, so run_with has to come first, and index 0 is enough because these tests run one
    // tree at a time.
    std::optional<behavior_tree::core::NodeSnapshot> tree() const {
        auto snapshot = runner->snapshot();
        if (snapshot.active_trees.empty()) return std::nullopt;
        return snapshot.active_trees[0].tree;
    }
    // Filtering on the id keeps lines from other machines out, so tests can compare the whole list
    // exactly. A node driven by hand logs under this id too.
    std::vector<std::string> flow_lines() const {
        std::vector<std::string> out;
        for (const auto& entry : log_mark.flow())
            if (entry.fsm_id == "ui_panel:Activity") out.push_back(entry.message);
        return out;
    }
    // Counts from the start of the test and is never cleared, so a second phase must compare
    // against the running total. Each comparison adds 0 or 1.
    std::size_t auto_saves() const {
        std::size_t n = 0;
        for (const auto& e : backend->app->events()) n += e.event == "trigger-auto-save";
        return n;
    }
    // A failed load returns its error text in place of the number, so a comparison with "1" prints
    // the reason. The range ends a minute ahead so that a chunk stamped around now falls inside
    // it.
    std::string stored_chunks() const {
        auto chunks = statistics_db::writing_chunks::load_chunks(*manager->db_pool(), PROJECT, 0, now_ms() + 60000);
        return chunks ? std::to_string(chunks->size()) : chunks.error();
    }
    // The trees are shut down here, in the body, while the manager and backend that their nodes
    // use are still alive; members are destroyed only afterwards.
    ~WritingRhythmTrees() override {
        if (runner) runner->shutdown();
    }
};

TEST_F(WritingRhythmTrees, PeriodicFlushCountsItsFlushesAndFlushesOnceMoreAtTheEnd) {
    manager->start_tracking(PROJECT, 0);
    manager->push_event(PROJECT, 1, now_ms());
    run_with(ProjectIoState::Opened, [this](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        return std::make_unique<PeriodicFlushAction>(manager, 20ms);
    });
    ASSERT_TRUE(eventually([&] {
        auto t = tree();
        // The count goes on climbing every 20 ms: a slow poll may first see it past 2.
        if (!t || !t->details || !t->details->starts_with("count: ")) return false;
        // "count: " is seven characters long, so for "count: 2, last: ..." the substring starts at
        // "2" and stoi stops at the comma, giving 2.
        return std::stoi(t->details->substr(7)) >= 2 && t->details->find(", last: ") != std::string::npos;
    })) << (tree() && tree()->details ? *tree()->details : "no details");
    EXPECT_EQ(tree()->status, NodeStatus::Running);
    // At least two flushes have been counted by now, yet one key still makes one stored chunk:
    // repeated flushes add no further rows.
    EXPECT_EQ(stored_chunks(), "1");
    // The count is read straight afterwards without polling, so stop_tree has to have removed the
    // tree by the time it returns.
    runner->stop_tree("project_io");
    EXPECT_EQ(runner->active_count(), 0u);

    // This node is never started, so it shows the resting snapshot: Idle, with no details text.
    auto idle = PeriodicFlushAction::create(manager, 10);
    EXPECT_EQ(idle->snapshot().status, NodeStatus::Idle);
    EXPECT_EQ(idle->snapshot().details, std::nullopt);
}

TEST_F(WritingRhythmTrees, AggregationWithoutAProjectGivesUpAfterFiveAttempts) {
    run_with(UiPanelState::Activity, [this](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        // The second interval limits the wait for the lock and the third paces the aggregation
        // steps. No project is tracked here, so neither comes into play.
        return std::make_unique<ActivityAggregationAction>(manager, AggregationTimings{1ms, 2000ms, 1ms});
    });
    // Nothing stops this tree from outside; it must leave the active list by itself.
    ASSERT_TRUE(eventually([&] { return runner->active_count() == 0; }));
    EXPECT_EQ(flow_lines(), (std::vector<std::string>{
                                "Aggregation task started", "Waiting for project ID... (attempt 1)",
                                "Waiting for project ID... (attempt 2)", "Waiting for project ID... (attempt 3)",
                                "Waiting for project ID... (attempt 4)", "Waiting for project ID... (attempt 5)"}));
}

// Here the node is driven by hand in the order a runner would need: on_start, ticks until it
// finishes, on_stop, then reset.
TEST_F(WritingRhythmTrees, AggregationFlushesUnderItsLockAndEndsWithSuccess) {
    manager->start_tracking(PROJECT, 0);
    manager->push_event(PROJECT, 1, now_ms());
    ActivityAggregationAction node(manager, AggregationTimings{1ms, 2000ms, 1ms});
    behavior_tree::core::BtContext context{runtime::CancellationToken(), nullptr, nullptr};
    node.on_start(context);
    EXPECT_EQ(node.snapshot().status, NodeStatus::Running);
    // The work goes on in the background after on_start, so the ticks here poll for its end.
    ASSERT_TRUE(eventually([&] { return node.tick(context) == NodeStatus::Success; }));
    node.on_stop(context);
    EXPECT_EQ(node.snapshot().status, NodeStatus::Success);
    EXPECT_EQ(flow_lines(),
              (std::vector<std::string>{"Aggregation task started", std::string("Project ID acquired: ") + PROJECT,
                                        "Resource lock acquired", "Aggregating... 1/5", "Aggregating... 2/5",
                                        "Aggregating... 3/5", "Aggregating... 4/5", "Aggregating... 5/5",
                                        "Aggregation completed successfully"}));
    EXPECT_EQ(stored_chunks(), "1");
    node.reset();
    // After reset the earlier Success is forgotten, and a tick without a new on_start yields Idle.
    EXPECT_EQ(node.tick(context), NodeStatus::Idle);
}

TEST_F(WritingRhythmTrees, AggregationGivesUpWhileTheLockIsHeld) {
    manager->start_tracking(PROJECT, 0);
    // The lock is free at this point, so 10ms is ample. The result is kept in a local so that it
    // lives until the test ends, well past the node's own 20ms wait.
    auto held = manager->resource_manager().acquire(std::string("db:stats:") + PROJECT, 10ms);
    ASSERT_TRUE(held);
    ActivityAggregationAction node(manager, AggregationTimings{1ms, 20ms, 1ms});
    behavior_tree::core::BtContext context{runtime::CancellationToken(), nullptr, nullptr};
    node.on_start(context);
    // Giving up also reports Success, so the status can't tell this case from a completed run; the
    // flow lines have to.
    ASSERT_TRUE(eventually([&] { return node.tick(context) == NodeStatus::Success; }));
    auto lines = flow_lines();
    // With no "Resource lock acquired" after it, this last line shows that the node stopped at the
    // lock.
    EXPECT_EQ(lines.back(), std::string("Project ID acquired: ") + PROJECT);
}

TEST_F(WritingRhythmTrees, AnAbortDuringTheStepsLeavesTheLockFree) {
    manager->start_tracking(PROJECT, 0);
    // A step of 10s keeps the node inside its first pause, lock in hand, when reset arrives.
    ActivityAggregationAction node(manager, AggregationTimings{1ms, 2000ms, 10s});
    behavior_tree::core::BtContext context{runtime::CancellationToken(), nullptr, nullptr};
    node.on_start(context);
    // The empty check must come first, since back() on an empty vector is undefined. No tick is
    // called: the work reaches the lock without one.
    ASSERT_TRUE(eventually([&] { return !flow_lines().empty() && flow_lines().back() == "Resource lock acquired"; }));
    node.reset();
    EXPECT_EQ(node.snapshot().status, NodeStatus::Idle);
    // A wait of 0ms succeeds only if the lock is already free when reset returns. The result is a
    // temporary, gone before the flush below runs.
    EXPECT_TRUE(manager->resource_manager().acquire(std::string("db:stats:") + PROJECT, 0ms));
    EXPECT_TRUE(manager->flush_active_chunk(PROJECT));
}

TEST_F(WritingRhythmTrees, LeavingEditorTextAsksForOneSaveExceptDuringExit) {
    auto text_tree = [](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        std::vector<std::unique_ptr<BehaviorNode>> children;
        // With an hour between periodic saves, any save counted in this test comes from the exit
        // node.
        children.push_back(std::make_unique<EditorPeriodicSaveAction>(1h));
        children.push_back(std::make_unique<EditorExitSaveAction>());
        return std::make_unique<behavior_tree::core::Parallel>("editor_text_save_behaviors", std::move(children));
    };
    run_with(EditorState::Text, text_tree);
    ASSERT_TRUE(eventually([&] { return tree().has_value(); }));
    EXPECT_EQ(tree()->children.size(), 2u);
    runner->stop_tree("editor");
    EXPECT_EQ(auto_saves(), 1u);

    // The flag is shared by the whole process and must be set while stop_tree runs, because that
    // is when the exit node decides whether to ask for a save. It is cleared again for the tests
    // that follow.
    writing_rhythm::EXIT_IN_PROGRESS = true;
    runner->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return tree().has_value(); }));
    runner->stop_tree("editor");
    writing_rhythm::EXIT_IN_PROGRESS = false;
    // Still the one save from the first stop; the second stop added none.
    EXPECT_EQ(auto_saves(), 1u);
}

TEST_F(WritingRhythmTrees, PeriodicSavesComeEveryInterval) {
    run_with(EditorState::Text, [](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        return std::make_unique<EditorPeriodicSaveAction>(5ms);
    });
    // There is no exit node in this tree, so reaching three proves that the interval repeats.
    EXPECT_TRUE(eventually([&] { return auto_saves() >= 3; }));
}

TEST_F(WritingRhythmTrees, KeysFromSeveralThreadsWhileAFlushLoopAndTheDecayLoopRun) {
    manager->start_tracking(PROJECT, 0);
    manager->start_decay_task();
    run_with(ProjectIoState::Opened, [this](shell::AppHandle&) -> std::unique_ptr<BehaviorNode> {
        return std::make_unique<PeriodicFlushAction>(manager, 1ms);
    });
    // Four threads send 200 keys each through the app's command, while the 1ms flush loop and the
    // decay loop work on the same manager.
    std::vector<std::thread> typists;
    for (int t = 0; t < 4; ++t)
        typists.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                EXPECT_TRUE(
                    backend->app->call("wr_push_event", {{"projectId", PROJECT}, {"ms", i}, {"timestamp", now_ms()}})
                        .ok);
        });
    for (auto& t : typists) t.join();
    // The flush loop ends before the lock is tried with no wait; while running, it could be
    // holding the lock at that moment.
    runner->stop_tree("project_io");
    // 4 * 200 = 800: no key may be lost or counted twice, however the flushes interleave.
    EXPECT_EQ(manager->get_status().session_key_count, 800);
    EXPECT_TRUE(manager->resource_manager().acquire(std::string("db:stats:") + PROJECT, 0ms));
    EXPECT_TRUE(manager->flush_active_chunk(PROJECT));
}

TEST(WritingRhythmExtension, DeclaresFiveStatesAndRegistersExactlyThem) {
    test_support::Backend backend;
    writing_rhythm::WritingRhythmExtension extension(backend.app->try_state<WritingRhythmManager>());
    EXPECT_EQ(extension.info(), (extensions::ExtensionInfo{"writing_rhythm",
                                                           "WritingRhythmExtension",
                                                           {ProjectIoState::Opened, UiPanelState::Activity,
                                                            EditorState::Text, EditorState::Toc, EditorState::Image}}));
    auto registry = backend.app->try_state<extensions::ExtensionRegistry>();
    ASSERT_TRUE(registry);
    // The trees are built for inspection and never started, which is why each status below is
    // Idle.
    auto trees = registry->inspect_all_behaviors(*backend.app);
    // Stops the test on a wrong count. Five in all also means that no other extension in this
    // backend's registry contributes a tree.
    ASSERT_EQ(trees.size(), 5u);
    EXPECT_EQ(trees.at(ProjectIoState::Opened).name, "PeriodicFlushAction");
    EXPECT_EQ(trees.at(UiPanelState::Activity).name, "ActivityAggregationAction");
    EXPECT_EQ(trees.at(EditorState::Text).name, "editor_text_save_behaviors");
    EXPECT_EQ(trees.at(EditorState::Text).children.size(), 2u);
    EXPECT_EQ(trees.at(EditorState::Toc).name, "EditorExitSaveAction");
    EXPECT_EQ(trees.at(EditorState::Image).name, "EditorExitSaveAction");
    for (const auto& [key, snapshot] : trees) EXPECT_EQ(snapshot.status, NodeStatus::Idle);
}

}  // namespace
