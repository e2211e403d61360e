// Parallel: the children's results of one tick against the composite's result, cancellation,
// snapshots and reset.
#include "behavior_tree/core/parallel.hpp"

#include <gtest/gtest.h>

#include "behavior_tree/core/context.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "support/scripted_node.hpp"

namespace {

using behavior_tree::core::BtContext;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;
using behavior_tree::core::Parallel;
using enum NodeStatus;
using test_support::NodeProbe;
using test_support::ScriptedNode;

// The token is a new one for each call, so cancelling it in one test cannot reach another. The two
// null pointers suffice because the scripted children here need nothing from the context.
BtContext bare_context() { return BtContext{runtime::CancellationToken(), nullptr, nullptr}; }

// One row of the table below. The test indexes ticks by child, so it needs as many entries as
// children has.
struct Case {
    std::string name;
    std::vector<NodeStatus> children;
    NodeStatus expected;
    std::vector<int> ticks;  // ticks each child saw
};

class ParallelTick : public ::testing::TestWithParam<Case> {};

// Builds one scripted child per status in the row, ticks the composite once and compares three
// things: the returned status, the status kept for the snapshot, and how often each child was
// ticked.
TEST_P(ParallelTick, CombinesTheChildrenOfOneTick) {
    const auto& c = GetParam();
    std::vector<std::shared_ptr<NodeProbe>> probes;
    std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
    for (std::size_t i = 0; i < c.children.size(); ++i) {
        // The probe is shared between the test and its child. The children are moved into the
        // composite below, so the counters could not be read through them afterwards.
        probes.push_back(std::make_shared<NodeProbe>());
        children.push_back(std::make_unique<ScriptedNode>("c" + std::to_string(i),
                                                          test_support::NodeScript{c.children[i]}, probes.back()));
    }
    Parallel parallel("p", std::move(children));
    auto context = bare_context();
    EXPECT_EQ(parallel.tick(context), c.expected);
    // The result of the tick must also be stored, as the snapshot is taken after the tick has
    // returned.
    EXPECT_EQ(parallel.snapshot().status, c.expected);
    for (std::size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i]->ticks.load(), c.ticks[i]) << "child " << i;
}

// The rows fix the precedence. A failure ends the tick at once: in FailureRunning the second child
// sees 0 ticks, while in RunningFailure both see 1 and the later failure outweighs the running
// child. An idle result counts as still running, and a composite without children succeeds. The
// last argument turns the name of each row into the test name, so names must be unique and made of
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Results, ParallelTick,
                         ::testing::Values(Case{"NoChildren", {}, Success, {}},
                                           Case{"SuccessRunning", {Success, Running}, Running, {1, 1}},
                                           Case{"SuccessSuccess", {Success, Success}, Success, {1, 1}},
                                           Case{"RunningFailure", {Running, Failure}, Failure, {1, 1}},
                                           Case{"FailureRunning", {Failure, Running}, Failure, {1, 0}},
                                           Case{"SuccessIdle", {Success, Idle}, Running, {1, 1}}),
                         [](const auto& info) { return info.param.name; });

TEST(Parallel, ACancelledTokenFailsWithoutTickingAChild) {
    auto probe = std::make_shared<NodeProbe>();
    std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
    // The child is scripted to succeed, so a failure of the composite can come from the token
    // alone.
    children.push_back(std::make_unique<ScriptedNode>("a", test_support::NodeScript{Success}, probe));
    Parallel parallel("p", std::move(children));
    auto context = bare_context();
    context.cancel.cancel();
    EXPECT_EQ(parallel.tick(context), Failure);
    // The early exit must record its result as well; otherwise the snapshot would still show the
    // status from before the tick.
    EXPECT_EQ(parallel.snapshot().status, Failure);
    EXPECT_EQ(probe->ticks.load(), 0);
}

TEST(Parallel, StartsAndStopsEveryChildInOrderWhateverTheToken) {
    auto first = std::make_shared<NodeProbe>();
    auto second = std::make_shared<NodeProbe>();
    std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
    children.push_back(std::make_unique<ScriptedNode>("a", test_support::NodeScript{}, first));
    children.push_back(std::make_unique<ScriptedNode>("b", test_support::NodeScript{}, second));
    Parallel parallel("p", std::move(children));
    auto context = bare_context();
    // Cancelling comes before both calls on purpose: tick turns away from the children under a
    // cancelled token, but on_start and on_stop must still be passed on to them.
    context.cancel.cancel();
    parallel.on_start(context);
    parallel.on_stop(context);
    EXPECT_EQ(first->starts.load() + second->starts.load(), 2);
    EXPECT_EQ(first->stops.load() + second->stops.load(), 2);
}

// The same text serves as the expected value before the first tick and after the reset, so a reset
// has to bring back the whole tree and not just the status of the composite.
TEST(Parallel, SnapshotOfAFreshNodeAndResetAfterAFailure) {
    std::vector<std::unique_ptr<behavior_tree::core::BehaviorNode>> children;
    children.push_back(std::make_unique<ScriptedNode>("a", test_support::NodeScript{Success}));
    children.push_back(std::make_unique<ScriptedNode>("b", test_support::NodeScript{Failure}));
    Parallel parallel("editor_text_save_behaviors", std::move(children));
    // Adjacent raw literals are joined by the compiler into one line of JSON without any space
    // between the pieces.
    const std::string fresh = R"({"name":"editor_text_save_behaviors","status":"idle","children":[)"
                              R"({"name":"a","status":"idle","children":[],"details":null},)"
                              R"({"name":"b","status":"idle","children":[],"details":null}],"details":null})";
    EXPECT_EQ(json::to_compact(to_json(parallel.snapshot())), fresh);
    EXPECT_EQ(parallel.name(), "editor_text_save_behaviors");

    auto context = bare_context();
    ASSERT_EQ(parallel.tick(context), Failure);
    // The first child succeeds, so the second is reached and fails. This proves that a child's
    // state has really changed before reset is called, which gives the comparison after it
    // something to detect.
    EXPECT_EQ(parallel.snapshot().children.at(1).status, Failure);
    parallel.reset();
    EXPECT_EQ(json::to_compact(to_json(parallel.snapshot())), fresh);
}

}  // namespace
