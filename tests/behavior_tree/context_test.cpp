// Snapshots as JSON, the blackboard and the command context on the headless shell.
#include "behavior_tree/core/context.hpp"

#include <gtest/gtest.h>

#include "behavior_tree/core/node.hpp"
#include "json/write.hpp"
#include "support/app_backend.hpp"

namespace {

using behavior_tree::core::BtFsmEvent;
using behavior_tree::core::CommandContext;
using behavior_tree::core::NodeSnapshot;
using behavior_tree::core::NodeStatus;

// Each expected text is the whole compact JSON, so a renamed, reordered or dropped key fails the
// comparison. Missing details are written as null and missing children as an empty array; neither
// key is left out.
TEST(NodeSnapshotJson, WritesEveryKeyInOrderWithNullDetails) {
    struct Case {
        NodeSnapshot snapshot;
        std::string text;
    };
    // The second snapshot nests two children to show that they are written by the same rules as
    // their parent, and that quotes inside the details are escaped.
    const std::vector<Case> cases = {
        {{"PeriodicFlushAction", NodeStatus::Idle, {}, std::nullopt},
         R"({"name":"PeriodicFlushAction","status":"idle","children":[],"details":null})"},
        {{"p",
          NodeStatus::Running,
          {{"a", NodeStatus::Success, {}, "saved \"3\""}, {"b", NodeStatus::Failure, {}, std::nullopt}},
          std::nullopt},
         R"({"name":"p","status":"running","children":[{"name":"a","status":"success","children":[],)"
         R"("details":"saved \"3\""},{"name":"b","status":"failure","children":[],"details":null}],"details":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_compact(to_json(c.snapshot)), c.text);
}

TEST(Blackboard, KeepsTheLastValueOfAKey) {
    behavior_tree::core::Blackboard board;
    // An absent key gives a result that tests as false. The last check therefore compares with a
    // JSON false: an entry that holds false must stay distinct from no entry.
    EXPECT_FALSE(board.get("project_io.save.in_progress"));
    board.set("project_io.save.in_progress", true);
    board.set("project_io.save.in_progress", false);
    EXPECT_EQ(board.get("project_io.save.in_progress"), json::Value(false));
}

TEST(CommandContext, SendsMachineEventsInCallOrderOnlyWithASender) {
    CommandContext without;
    without.send_fsm_event("project_io", "LOAD_START");  // neither fails nor waits

    auto [tx, rx] = runtime::mpsc::unbounded_channel<BtFsmEvent>();
    CommandContext with;
    // The context gets a copy of the sender, so dropping the receiver further down is what closes
    // the channel, not the loss of a sender.
    with.fsm_tx = tx;
    with.send_fsm_event("project_io", "LOAD_START");
    with.send_fsm_event("editor", "GOTO_TEXT");
    // The third field is filled in by send_fsm_event, since the caller passes just a machine and
    // an event. The extra parentheses keep the macro from splitting the braced value at its
    // commas.
    EXPECT_EQ(rx.try_recv(), (BtFsmEvent{"project_io", "LOAD_START", "BehaviorTree"}));
    EXPECT_EQ(rx.try_recv(), (BtFsmEvent{"editor", "GOTO_TEXT", "BehaviorTree"}));

    { auto gone = std::move(rx); }
    with.send_fsm_event("editor", "GOTO_TOC");  // the receiver is gone: dropped, no report
}

TEST(CommandContext, AsksTheUiToSaveOnceACall) {
    test_support::Backend backend;
    CommandContext context;
    context.app_handle = backend.app;
    // Setting up the backend may already have recorded events, so the checks count from here
    // instead of from zero.
    const auto before = backend.app->events().size();
    ASSERT_TRUE(context.trigger_auto_save());
    ASSERT_TRUE(context.trigger_auto_save());
    auto events = backend.app->events();
    // Two calls must leave two events; they are not merged into one. The assertion stops the test
    // before the loop if the count differs.
    ASSERT_EQ(events.size(), before + 2);
    for (std::size_t i = before; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event, "trigger-auto-save");
        EXPECT_TRUE(events[i].payload.is_null());
    }
}

TEST(CommandContext, FailsToAskWithoutAnApplication) {
    CommandContext context;
    // With app_handle unset the call returns an error value, and the whole result is compared, so
    // the message text is part of what is checked.
    EXPECT_EQ(context.trigger_auto_save(), Result<void>(err("AppHandle is missing")));
}

}  // namespace
