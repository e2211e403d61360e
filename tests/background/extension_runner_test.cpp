// The extension runner with scripted trees on real timers: one tree per machine, stops bounded
// in time, trees that end by themselves, shutdown and the failure summaries in the log file.
#include "background/extension_runner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "background/task_manager.hpp"
#include "behavior_tree/core/parallel.hpp"
#include "extensions/registry.hpp"
#include "support/app_backend.hpp"
#include "support/eventually.hpp"
#include "support/process_log.hpp"
#include "support/recording_task_channel.hpp"
#include "support/scripted_node.hpp"

namespace {

using background::ExtensionRunner;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;
using states::types::EditorState;
using states::types::StateKey;
using states::types::UiPanelState;
using test_support::eventually;
using test_support::NodeProbe;
using test_support::NodeScript;
using test_support::ScriptedNode;
using enum NodeStatus;

// A registry of scripted trees whose probes the test reads; each build of a key's tree
// gets the next probe of that key.
class RunnerTest : public ::testing::Test {
protected:
    // The factory captures the probe by value, so every tree built for this key counts into the
    // same probe and its numbers add up over builds.
    std::shared_ptr<NodeProbe> add_leaf(StateKey key, std::string name, NodeScript script) {
        auto probe = std::make_shared<NodeProbe>();
        registry_->register_behavior(
            key, [=](shell::AppHandle&) { return std::make_unique<ScriptedNode>(name, script, probe); });
        return probe;
    }

    // Built on the first call and then reused. It shares registry_ with the fixture, which is why
    // a case can register another tree after the runner exists and still start it.
    std::shared_ptr<ExtensionRunner> runner() {
        if (!runner_) runner_ = ExtensionRunner::create(registry_, backend_.app, nullptr, std::nullopt, tasks_);
        return runner_;
    }

    // Machine and state of each tree in the runner's snapshot. A tree without a first snapshot is
    // missing here, so cases poll until the list is not empty before they compare it.
    std::vector<std::pair<std::string, std::string>> shown() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& tree : runner()->snapshot().active_trees) out.emplace_back(tree.fsm_id, tree.state);
        return out;
    }

    // The order matters: shutdown waits for on_stop, so a slow stop that was not released first
    // would cost the whole time limit. Testing runner_ instead of calling runner() avoids building
    // a runner only to shut it down. A case may already have called shutdown, which makes this the
    // second call.
    void TearDown() override {
        release_.cancel();
        if (runner_) runner_->shutdown();
    }

    test_support::LogMark log_;
    test_support::Backend backend_;
    std::shared_ptr<extensions::ExtensionRegistry> registry_ = std::make_shared<extensions::ExtensionRegistry>();
    std::shared_ptr<background::BackgroundTaskManager> tasks_ = std::make_shared<background::BackgroundTaskManager>(4);
    // Members are destroyed in reverse order, so this reference goes before the tasks, registry
    // and backend the runner was created from.
    std::shared_ptr<ExtensionRunner> runner_;
    runtime::CancellationToken release_;  // ends every slow on_stop at the end of a case
};

// Takes one machine through Idle, Text and Toc, with a stop before each start, and checks that the
// old tree has ended before the next one is shown.
TEST_F(RunnerTest, EditorIdleTextTocSwapsTheMachinesTree) {
    auto periodic = std::make_shared<NodeProbe>();
    auto exit_save = std::make_shared<NodeProbe>();
    // Each child gets its own probe, so the stop of either one can be checked separately although
    // the runner sees a single Parallel tree.
    registry_->register_behavior(EditorState::Text, [=](shell::AppHandle&) {
        std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
        children.push_back(std::make_unique<ScriptedNode>("EditorPeriodicSaveAction", NodeScript{}, periodic));
        children.push_back(std::make_unique<ScriptedNode>("EditorExitSaveAction", NodeScript{}, exit_save));
        return std::make_unique<behavior_tree::core::Parallel>("editor_text_save_behaviors", std::move(children));
    });
    // The node name repeats the one in the Text tree on purpose of no check: the separate probe
    // keeps the two counts apart.
    auto toc = add_leaf(EditorState::Toc, "EditorExitSaveAction", NodeScript{});

    // Idle has no tree.
    runner()->stop_tree("editor");
    // A key with no registered tree is accepted and adds nothing to the active count.
    runner()->start_tree("editor", "Idle", EditorState::Idle);
    EXPECT_EQ(runner()->active_count(), 0u);

    runner()->stop_tree("editor");
    runner()->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return periodic->ticks.load() >= 2; }));  // ticked again after 50 ms
    auto trees = runner()->snapshot().active_trees;
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].tree.name, "editor_text_save_behaviors");
    EXPECT_EQ(trees[0].tree.status, Running);

    runner()->stop_tree("editor");
    // Read without polling: on_stop must be complete by the time stop_tree returns.
    EXPECT_EQ(periodic->stops_done.load(), 1);  // the stop waited for on_stop
    EXPECT_EQ(exit_save->stops_done.load(), 1);
    runner()->start_tree("editor", "Toc", EditorState::Toc);
    // The tick counter and the published snapshot are separate signals, so both are awaited before
    // the list is compared.
    ASSERT_TRUE(eventually([&] { return toc->ticks.load() >= 1 && !shown().empty(); }));
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"editor", "Toc"}}));
}

TEST_F(RunnerTest, ATreeThatSucceedsAtOnceLeavesTheMap) {
    auto probe = add_leaf(UiPanelState::Activity, "Once", NodeScript{Success});
    runner()->start_tree("ui_panel", "Activity", UiPanelState::Activity);
    // start_tree counts a tree before it returns, so 0 means that this tree has ended, not that it
    // has yet to begin. The probe is then read without polling, which requires on_stop to finish
    // before the tree leaves the map.
    ASSERT_TRUE(eventually([&] { return runner()->active_count() == 0; }));
    EXPECT_EQ(probe->starts.load(), 1);
    EXPECT_EQ(probe->ticks.load(), 1);
    EXPECT_EQ(probe->stops_done.load(), 1);
    EXPECT_TRUE(runner()->snapshot().active_trees.empty());
}

TEST_F(RunnerTest, StopWaitsAtMostTheLimitAndALateTaskLeavesTheNewerTreeAlone) {
    // The 5 s stop outlasts the 3 s that stop_tree waits, and release_ can end it early.
    auto slow = add_leaf(EditorState::Text, "Slow", NodeScript{}.slow_stop(std::chrono::seconds(5), release_));
    runner()->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return slow->ticks.load() >= 1; }));
    runner()->stop_tree("editor");  // returns after 3 s while on_stop still sleeps
    // stops counts entries into on_stop and stops_done counts completions, so 1 and 0 mean that
    // the stop is still in progress. The tree is no longer counted as active all the same.
    EXPECT_EQ(slow->stops.load(), 1);
    EXPECT_EQ(slow->stops_done.load(), 0);
    EXPECT_EQ(runner()->active_count(), 0u);

    auto toc = add_leaf(EditorState::Toc, "Toc", NodeScript{});
    runner()->start_tree("editor", "Toc", EditorState::Toc);
    // Released only after the Toc tree holds the "editor" entry. The old task now finishes late
    // under the same machine name, and its clean-up must not remove the newer entry.
    release_.cancel();
    ASSERT_TRUE(eventually([&] { return slow->stops_done.load() == 1; }));
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"editor", "Toc"}}));
    EXPECT_EQ(runner()->active_count(), 1u);
}

TEST_F(RunnerTest, AStartOverARunningTreeRetiresIt) {
    auto first = add_leaf(EditorState::Text, "Text", NodeScript{});
    runner()->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return first->ticks.load() >= 1; }));
    auto second = add_leaf(EditorState::Image, "Image", NodeScript{});
    runner()->start_tree("editor", "Image", EditorState::Image);  // no stop_tree before
    // No polling here either: start_tree itself stops the tree it replaces and waits for its
    // on_stop before returning.
    EXPECT_EQ(first->stops_done.load(), 1);
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"editor", "Image"}}));
}

// Holds a tree inside on_start, where it already counts as active but has produced no snapshot,
// and then lets it go.
TEST_F(RunnerTest, SnapshotOmitsATreeBeforeItsFirstSnapshot) {
    runtime::CancellationToken started;
    registry_->register_behavior(EditorState::Text, [&](shell::AppHandle&) {
        struct Blocking : behavior_tree::core::BehaviorNode {
            explicit Blocking(runtime::CancellationToken gate) : gate_(std::move(gate)) {}
            // Blocks until the case cancels its token, which keeps the first tick from happening.
            void on_start(behavior_tree::core::BtContext&) override { gate_.wait(); }
            NodeStatus tick(behavior_tree::core::BtContext&) override { return Running; }
            NodeSnapshot snapshot() const override { return {"Blocking", Idle, {}, std::nullopt}; }
            std::string name() const override { return "Blocking"; }
            void reset() override {}
            // A copy, because the node still runs when TearDown shuts the runner down, after the
            // case's locals are gone. Copies share one cancelled state, so cancelling started
            // opens this gate too.
            runtime::CancellationToken gate_;
        };
        return std::make_unique<Blocking>(started);
    });
    runner()->start_tree("editor", "Text", EditorState::Text);
    // These two checks are EXPECT and not ASSERT, so a failure still reaches the cancel below and
    // on_start is not left waiting.
    EXPECT_EQ(runner()->active_count(), 1u);
    EXPECT_TRUE(runner()->snapshot().active_trees.empty());
    started.cancel();
    EXPECT_TRUE(eventually([&] { return runner()->snapshot().active_trees.size() == 1; }));
}

TEST_F(RunnerTest, InspectingTheRegistryLeavesRunningTreesAlone) {
    // The script ends the tree on its third tick: Running, Running, Success.
    auto probe = add_leaf(EditorState::Text, "Text", NodeScript{Running, Running, Success});
    runner()->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return probe->ticks.load() >= 1 && !shown().empty(); }));
    // Inspection builds a fresh tree through the registered factory, so its status is Idle
    // whatever the running tree is doing.
    auto inspected = registry_->inspect_all_behaviors(*backend_.app);
    EXPECT_EQ(inspected.at(EditorState::Text).status, Idle);
    EXPECT_EQ(probe->starts.load(), 1);  // the inspected tree shares the probe but never started
    EXPECT_TRUE(eventually([&] { return runner()->active_count() == 0; }));
    // Exactly the three scripted ticks; a tick caused by the inspection would have raised the
    // shared count.
    EXPECT_EQ(probe->ticks.load(), 3);
}

TEST_F(RunnerTest, StopWithoutATreeReturnsAtOnce) {
    runner()->stop_tree("editor");
    EXPECT_EQ(runner()->active_count(), 0u);
}

TEST_F(RunnerTest, ShutdownWaitsForTheTreesLastStopThenCancelsTheTasks) {
    // A stop of 300 ms fits within the shutdown limit, so shutdown has to wait it out and log no
    // timeout.
    auto slowish = add_leaf(EditorState::Text, "Text", NodeScript{}.slow_stop(std::chrono::milliseconds(300)));
    add_leaf(UiPanelState::Activity, "Activity", NodeScript{});
    runner()->start_tree("editor", "Text", EditorState::Text);
    runner()->start_tree("ui_panel", "Activity", UiPanelState::Activity);
    auto channel = std::make_shared<test_support::RecordingTaskChannel>();
    // This job ends only when its token is cancelled, so its end proves that shutdown reached the
    // task manager.
    tasks_->spawn("long job", channel, [](const runtime::CancellationToken& cancel, const auto&) {
        cancel.wait();
        return Result<void>(err("cancelled"));
    });
    // Makes sure the tree is really running, so that shutdown has an on_stop to wait for.
    ASSERT_TRUE(eventually([&] { return slowish->ticks.load() >= 1; }));

    runner()->shutdown();
    EXPECT_EQ(slowish->stops_done.load(), 1);
    EXPECT_EQ(runner()->active_count(), 0u);
    EXPECT_EQ(tasks_->registered(), 0u);
    // The two messages are Started and the closing event. The job leaves the register before its
    // closing event is sent, hence the polling.
    EXPECT_TRUE(eventually([&] { return channel->messages().size() == 2; }));
    const auto log = log_.text();
    EXPECT_NE(log.find("[INF133] [ExtensionRunner] Shutting down: cancelling all BTs and background tasks...\n"),
              std::string::npos);
    EXPECT_EQ(log.find("wait_idle timed out"), std::string::npos);
}

// The opposite of the case above: on_stop outlasts the limit, so shutdown returns with it
// unfinished and the warning counts the one tree left. TearDown then releases the sleeping stop.
TEST_F(RunnerTest, ShutdownWarnsOfTreesStillStoppingPastTheLimit) {
    auto slow = add_leaf(EditorState::Text, "Text", NodeScript{}.slow_stop(std::chrono::seconds(5), release_));
    runner()->start_tree("editor", "Text", EditorState::Text);
    ASSERT_TRUE(eventually([&] { return slow->ticks.load() >= 1; }));
    runner()->shutdown();
    EXPECT_EQ(slow->stops_done.load(), 0);
    EXPECT_NE(log_.text().find("[WRN133] [ExtensionRunner] wait_idle timed out with 1 active tree(s)\n"),
              std::string::npos);
}

// Runs two failures side by side, one reported by a node's status and one by an exception from
// tick, and checks that both trees are stopped, logged and removed.
TEST_F(RunnerTest, AFailingOrThrowingTreeStopsAndLogsItsSummary) {
    auto failing = std::make_shared<NodeProbe>();
    registry_->register_behavior(EditorState::Text, [=](shell::AppHandle&) {
        std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
        children.push_back(std::make_unique<ScriptedNode>("a", NodeScript{Success}));
        // The details text "x" is carried into the logged summary, which names this child by its
        // path p/b.
        children.push_back(std::make_unique<ScriptedNode>("b", NodeScript{Failure}.with_details("x"), failing));
        return std::make_unique<behavior_tree::core::Parallel>("p", std::move(children));
    });
    auto thrower = add_leaf(UiPanelState::Activity, "Thrower", NodeScript{}.throwing());
    runner()->start_tree("editor", "Text", EditorState::Text);
    runner()->start_tree("ui_panel", "Activity", UiPanelState::Activity);
    ASSERT_TRUE(eventually([&] { return runner()->active_count() == 0; }));
    EXPECT_EQ(failing->stops_done.load(), 1);
    // on_stop runs even for the tree whose tick threw.
    EXPECT_EQ(thrower->stops_done.load(), 1);

    // Polled because the summary may reach the log after the tree has left the map. The exception
    // leaves no failed node to name, so the summary uses its fallback text.
    ASSERT_TRUE(eventually([&] {
        return log_.text().find(
                   "[WRN133] [ExtensionRunner] Tree failed for ui_panel:Activity: "
                   "No detailed failure node found.\n") != std::string::npos;
    }));
    const auto log = log_.text();
    // Only b is named: a succeeded, and p is not listed itself because one of its children failed.
    EXPECT_NE(log.find("[WRN133] [ExtensionRunner] Tree failed for editor:Text: p/b (details: x) [Leaf]\n"),
              std::string::npos);
    EXPECT_NE(log.find("[WRN133] [ExtensionRunner] tick of the tree for ui_panel:Activity failed: scripted tick "
                       "failure\n"),
              std::string::npos);

    // The runner goes on.
    auto later = add_leaf(EditorState::Toc, "Toc", NodeScript{});
    runner()->start_tree("editor", "Toc", EditorState::Toc);
    EXPECT_TRUE(eventually([&] { return later->ticks.load() >= 1; }));
}

// Checks the search that supplies the node paths in the failure summary.
TEST(FindFailedNodes, ListsTheDeepestFailedNodesWithTheirPaths) {
    const NodeSnapshot leaf_ok{"a", Success, {}, std::nullopt};
    const NodeSnapshot leaf_failed{"b", Failure, {}, "x"};
    struct Case {
        NodeSnapshot root;
        std::vector<std::string> lines;
    };
    // A failed node is listed only if none of its children failed: p with a succeeded and c
    // running gives "p [Composite]". A node that has not failed ends the descent, so the failed b
    // under a Running p gives no line. [Leaf] marks a node without children. In the last case the
    // walk goes depth first in child order, giving q/b, q/d and then the root's own b.
    const std::vector<Case> cases = {
        {{"p", Failure, {leaf_ok, leaf_failed}, std::nullopt}, {"p/b (details: x) [Leaf]"}},
        {{"p", Failure, {leaf_ok, {"c", Running, {}, std::nullopt}}, std::nullopt}, {"p [Composite]"}},
        {{"p", Failure, {}, "why"}, {"p (details: why) [Leaf]"}},
        {{"p", Running, {leaf_failed}, std::nullopt}, {}},
        {{"root",
          Failure,
          {{"q", Failure, {leaf_failed, {"d", Failure, {}, std::nullopt}}, std::nullopt}, leaf_failed},
          std::nullopt},
         {"root/q/b (details: x) [Leaf]", "root/q/d [Leaf]", "root/b (details: x) [Leaf]"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        // With an empty prefix the path starts at the root's name, without a leading slash.
        background::find_failed_nodes(c.root, "", out);
        EXPECT_EQ(out, c.lines);
    }
}

}  // namespace
