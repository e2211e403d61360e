/*
 * Drives the door machine through start, stop and send and checks results, action order, trace
 * events, budgets, sources and entry times. Most tests are tables: operations are written as Op
 * values, apply runs them on a machine, and the outcome is compared with the row. The fixture
 * supplies a manual clock and one journal, into which both the machine's actions and the
 * process-wide trace hook write, so a single list proves their relative order. Some tables use a
 * new machine for each row, while others walk one machine through rows whose order matters.
 */
#include "ostrel_fsm/machine.hpp"

#include <gtest/gtest.h>

#include "door_machine.hpp"
#include "ostrel_fsm/source.hpp"

namespace {

using namespace std::chrono_literals;
using door::DoorContext;
using door::DoorMachine;
using door::DoorState;
using door::Journal;
using door::Recorder;
using ostrel_fsm::MachineStatus;

// One operation on the machine.
struct Op {
    // Start uses neither text, Stop uses only source, and Send uses both.
    enum Kind { Start, Stop, Send } kind;
    std::string source;
    std::string event;
};
Op start() { return {Op::Start, "", ""}; }
Op stop(std::string source) { return {Op::Stop, std::move(source), ""}; }
Op send(std::string source, std::string event) { return {Op::Send, std::move(source), std::move(event)}; }

// Brings the three operations to one result type, so that a table can compare a state name or an
// error message in the same way.
ostrel_fsm::Result<std::string> apply(DoorMachine& machine, const Op& op) {
    switch (op.kind) {
        case Op::Start: return machine.start();
        case Op::Stop: return machine.stop(op.source);
        case Op::Send: return machine.send(op.source, op.event);
    }
    // Reached only if kind holds a value outside the enumeration, as each enumerator returns
    // above.
    return std::unexpected("unknown operation");
}

class Engine : public testing::Test {
protected:
    void SetUp() override {
        // The hook slot can be filled only once per process, so later calls of install have no
        // effect. What changes from test to test is the journal that the installed hook writes to,
        // set by the next line.
        Recorder::install();
        Recorder::record_into(journal);
        // Starting an hour in leaves room for a second, fresh clock to read an earlier time than
        // the one the machine was entered at.
        clock_.advance(1h);
        ostrel_fsm::set_clock(&clock_);
    }
    void TearDown() override {
        // With a null journal the hook drops events, so nothing emitted between tests lands in
        // this fixture's list.
        Recorder::record_into(nullptr);
        ostrel_fsm::set_clock(nullptr);
    }

    // The context's journal is always replaced by the fixture's. Callers may therefore leave it
    // null, although the door's actions dereference it without a check.
    DoorMachine make(DoorContext context = {}) {
        context.journal = journal;
        return door::make_door(std::move(context));
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    ostrel_fsm::ManualClock clock_;
};

// A send gives the fullest order: TransitionStarted, exit actions, StateExited, transition
// actions, StateEntering, entry actions, StateChanged. Start on a running machine behaves as a
// fresh start, with no Stopping event and no exit action of the old state. Entering or leaving
// Done adds trace events but no entry or exit notes, since it has no node.
TEST_F(Engine, EachOperationTracesAndRunsActionsInOrder) {
    struct Case {
        const char* name;
        std::vector<Op> before;
        Op op;
        ostrel_fsm::Result<std::string> result;
        Journal journal;
    } cases[] = {
        {"start of a new machine",
         {},
         start(),
         "Idle",
         {"Started door Idle", "enter Idle", "StateChanged door unstarted Idle - system"}},
        {"start of a running machine skips the exit actions",
         {start(), send("ui", "BEGIN")},
         start(),
         "Idle",
         {"Started door Idle", "enter Idle", "StateChanged door unstarted Idle - system"}},
        {"start of a stopped machine",
         {start(), stop("ui")},
         start(),
         "Idle",
         {"Started door Idle", "enter Idle", "StateChanged door unstarted Idle - system"}},
        {"send",
         {start()},
         send("ui", "BEGIN"),
         "Busy",
         {"TransitionStarted door Idle BEGIN ui", "exit Idle", "StateExited door Idle Busy BEGIN ui", "act BEGIN",
          "StateEntering door Busy BEGIN ui", "enter Busy", "StateChanged door Idle Busy BEGIN ui"}},
        {"self-transition runs exit, transition and entry actions",
         {start(), send("ui", "BEGIN")},
         send("bt", "REFRESH"),
         "Busy",
         {"TransitionStarted door Busy REFRESH bt", "exit Busy", "StateExited door Busy Busy REFRESH bt", "act REFRESH",
          "StateEntering door Busy REFRESH bt", "enter Busy", "StateChanged door Busy Busy REFRESH bt"}},
        {"send into a state without a node",
         {start(), send("ui", "BEGIN")},
         send("ui", "FINISH"),
         "Done",
         {"TransitionStarted door Busy FINISH ui", "exit Busy", "StateExited door Busy Done FINISH ui",
          "StateEntering door Done FINISH ui", "StateChanged door Busy Done FINISH ui"}},
        {"stop of a running machine",
         {start(), send("ui", "BEGIN")},
         stop("exit"),
         "Busy",
         {"Stopping door Busy exit", "exit Busy", "StateChanged door Busy stopped - exit"}},
        {"stop in a state without a node",
         {start(), send("ui", "BEGIN"), send("ui", "FINISH")},
         stop("exit"),
         "Done",
         {"Stopping door Done exit", "StateChanged door Done stopped - exit"}},
        {"stop of an unstarted machine", {}, stop("exit"), "stopped", {"StateChanged door unstarted stopped - exit"}},
        {"stop of a stopped machine",
         {start(), stop("ui")},
         stop("exit"),
         "stopped",
         {"StateChanged door unstarted stopped - exit"}},
    };
    for (const auto& c : cases) {
        auto machine = make();
        // A failed preparation ends the test here, because the row would otherwise be checked from
        // the wrong state.
        for (const auto& op : c.before) ASSERT_TRUE(apply(machine, op)) << c.name;
        // Drops what the preparation wrote, so the comparison covers the tested operation alone.
        journal->clear();
        EXPECT_EQ(apply(machine, c.op), c.result) << c.name;
        EXPECT_EQ(*journal, c.journal) << c.name;
    }
}

// The rows pin the order of the checks: event text, running status, node of the current state,
// transition, guard. For example, "OPEN" on an unstarted machine reports the invalid event and not
// the status. Event texts must match exactly, including case and spaces.
TEST_F(Engine, RefusedSendsReportTheFirstFailedCheckAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<Op> before;
        std::string event;
        std::string message;
        // Needed by the row that has to reach Locked first: its preparing LOCK would otherwise be
        // refused by the guard.
        bool unlocked = false;
    } cases[] = {
        {"no such event, even unstarted", {}, "OPEN", "Invalid event: OPEN"},
        {"wrong case", {start()}, "begin", "Invalid event: begin"},
        {"event text with a trailing space", {start()}, "BEGIN ", "Invalid event: BEGIN "},
        {"member name is no event text", {start()}, "Begin", "Invalid event: Begin"},
        {"unstarted", {}, "BEGIN", "Machine door is not running: Unstarted"},
        {"stopped", {start(), stop("ui")}, "BEGIN", "Machine door is not running: Stopped"},
        {"state without a node",
         {start(), send("ui", "BEGIN"), send("ui", "FINISH")},
         "BEGIN",
         "Current state Done not found in machine"},
        {"no transition names the member", {start()}, "FINISH", "No transition found for event Finish in state Idle"},
        {"node without transitions",
         {start(), send("ui", "BEGIN"), send("ui", "LOCK")},
         "BEGIN",
         "No transition found for event Begin in state Locked",
         true},
        {"guard refuses", {start(), send("ui", "BEGIN")}, "LOCK", "Guard failed for event Lock in state Busy"},
    };
    for (const auto& c : cases) {
        auto machine = make({.journal = {}, .entries = 0, .unlocked = c.unlocked});
        for (const auto& op : c.before) ASSERT_TRUE(apply(machine, op)) << c.name;
        // Moves time away from the last change; without this, a refused send that wrongly reset
        // the entry time would store the same value and go unnoticed.
        clock_.advance(3s);
        journal->clear();
        const auto status = machine.status();
        const auto current = machine.current();
        const auto source = machine.last_source();
        const auto entered = machine.state_entered_at();
        const auto budget = machine.budget();
        // The copy shares the journal pointer, and contexts compare that pointer and not the list
        // behind it. Entries added by an action would thus not show in the comparison below, which
        // is why the journal is checked for emptiness separately.
        const DoorContext context = machine.context();

        auto result = machine.send("ui", c.event);
        // Must stop the test on success, as error() may be read only when the result holds an
        // error.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.message) << c.name;
        EXPECT_TRUE(journal->empty()) << c.name << ": no action ran and nothing was traced";
        EXPECT_EQ(machine.status(), status) << c.name;
        EXPECT_EQ(machine.current(), current) << c.name;
        EXPECT_EQ(machine.last_source(), source) << c.name;
        EXPECT_EQ(machine.state_entered_at(), entered) << c.name;
        EXPECT_EQ(machine.budget(), budget) << c.name;
        EXPECT_EQ(machine.context(), context) << c.name;
    }
}

TEST_F(Engine, AGuardSeesTheContextAndLetsTheTransitionThroughWhenItAllows) {
    auto machine = make({.journal = {}, .entries = 0, .unlocked = true});
    machine.start();
    machine.send("ui", "BEGIN");
    EXPECT_EQ(machine.send("ui", "LOCK"), "Locked");
    // Each entered state adds one: start makes it 1, BEGIN 2 and LOCK 3.
    EXPECT_EQ(machine.context().entries, 3) << "entry actions of Idle, Busy and Locked";
}

TEST_F(Engine, ASecondTraceHookLeavesTheFirstInPlace) {
    int second_calls = 0;
    // The fixture has already installed the recorder, so this hook is discarded. That also keeps
    // its reference to a local variable from outliving the test inside the process-wide slot.
    ostrel_fsm::set_trace_hook([&second_calls](const ostrel_fsm::FsmLifecycleEvent&) { ++second_calls; });
    auto machine = make();
    machine.start();
    EXPECT_EQ(second_calls, 0);
    // The three lines are two trace events, Started and StateChanged, with the note "enter Idle"
    // between them.
    EXPECT_EQ(journal->size(), 3u) << "the recorder still gets every event";
}

// The rows share one machine and build on each other. Each applies its operation if it has one,
// then advances the clock, then reads the budget, so elapsed_secs counts from the last successful
// change. REFRESH followed by 1500ms gives exactly 1.5s and is within budget; one nanosecond more
// exceeds it. The refused BEGIN after that neither restarts the time nor clears the exceeded flag.
TEST_F(Engine, BudgetsAreExceededOnlyStrictlyPastTheirLimit) {
    struct Step {
        const char* name;
        std::optional<Op> op;
        ostrel_fsm::Duration advance;
        std::optional<ostrel_fsm::Duration> budget;
        bool exceeded;
        double elapsed_secs;
    } steps[] = {
        {"new machine, no budget", std::nullopt, 25s, std::nullopt, false, 25.0},
        {"start clears and restarts", start(), 0s, std::nullopt, false, 0.0},
        {"BEGIN sets 10s", send("ui", "BEGIN"), 0s, 10s, false, 0.0},
        {"at exactly 10s", std::nullopt, 10s, 10s, false, 10.0},
        {"one nanosecond past", std::nullopt, 1ns, 10s, true, 10.000000001},
        {"self-transition restarts and replaces", send("ui", "REFRESH"), 1500ms, 1500ms, false, 1.5},
        {"just past 1.5s", std::nullopt, 1ns, 1500ms, true, 1.500000001},
        {"a refused send keeps the budget", send("ui", "BEGIN"), 0s, 1500ms, true, 1.500000001},
        {"a transition without budget clears it", send("ui", "FINISH"), 1h, std::nullopt, false, 3600.0},
        {"stop clears and restarts", stop("ui"), 2500ms, std::nullopt, false, 2.5},
    };
    auto machine = make();
    for (const auto& s : steps) {
        // The result is ignored on purpose, as one row sends an event that is refused.
        if (s.op) apply(machine, *s.op);
        clock_.advance(s.advance);
        EXPECT_EQ(machine.budget(), s.budget) << s.name;
        const auto status = machine.budget_status();
        EXPECT_EQ(status.exceeded, s.exceeded) << s.name;
        // The seconds are floating point, so values such as 10.000000001 are compared with a few
        // units of rounding tolerance.
        EXPECT_DOUBLE_EQ(status.elapsed_secs, s.elapsed_secs) << s.name;
    }
}

TEST_F(Engine, ElapsedTimeIsNeverNegative) {
    auto machine = make();
    machine.start();
    ostrel_fsm::ManualClock earlier;
    // The machine was entered at one hour on the fixture's clock, and the new clock reads an
    // earlier time. The plain difference would be negative, and it must come out as 0.0.
    ostrel_fsm::set_clock(&earlier);
    EXPECT_EQ(machine.budget_status().elapsed_secs, 0.0);
    EXPECT_FALSE(machine.budget_status().exceeded);
    // Puts the fixture's clock back before the local one goes out of scope, so the engine is not
    // left pointing at a destroyed clock.
    ostrel_fsm::set_clock(&clock_);
}

// Refused sends leave the source alone: the first row keeps it absent, and the "bt" BEGIN in Busy
// leaves "ui" in place. Stop records its source even on a machine that never started, and start
// reports "system".
TEST_F(Engine, LastSourceFollowsStartStopAndSuccessfulSends) {
    struct Step {
        Op op;
        std::optional<std::string> last_source;
        MachineStatus status;
        std::optional<DoorState> current;
    } steps[] = {
        {send("ui", "BEGIN"), std::nullopt, MachineStatus::Unstarted, std::nullopt},
        {stop("exit"), "exit", MachineStatus::Stopped, std::nullopt},
        {start(), "system", MachineStatus::Running, DoorState::Idle},
        {send("ui", "BEGIN"), "ui", MachineStatus::Running, DoorState::Busy},
        {send("bt", "BEGIN"), "ui", MachineStatus::Running, DoorState::Busy},
        {send("bt", "REFRESH"), "bt", MachineStatus::Running, DoorState::Busy},
        {start(), "system", MachineStatus::Running, DoorState::Idle},
        {stop("close"), "close", MachineStatus::Stopped, std::nullopt},
    };
    auto machine = make();
    EXPECT_EQ(machine.last_source(), std::nullopt);
    for (const auto& s : steps) {
        apply(machine, s.op);
        EXPECT_EQ(machine.last_source(), s.last_source) << s.op.source << " " << s.op.event;
        EXPECT_EQ(machine.status(), s.status);
        EXPECT_EQ(machine.current(), s.current);
    }
}

// A sender's source is kept only to its first characters, whole ones: a 1 MiB source must not
// make every later telemetry line and trace 1 MiB.
TEST_F(Engine, LongSourceIsKeptToItsFirstCharacters) {
    const std::string ascii(1 << 20, 's');
    // 300 characters make 900 bytes, so cutting by bytes and cutting by characters give different
    // results.
    const std::string kana = [] {
        std::string out;
        for (int i = 0; i < 300; ++i) out += "あ";  // three bytes each
        return out;
    }();
    // The limit counts characters: the emoji takes four bytes but fills just the last place, so it
    // is kept whole and the "b" after it is dropped. A source of exactly the limit stays
    // unchanged.
    struct Case {
        const char* name;
        std::string source;
        std::string kept;
    } cases[] = {
        {"1 MiB of ASCII", ascii, ascii.substr(0, ostrel_fsm::MAX_SOURCE_CHARS)},
        {"multi-byte characters", kana, kana.substr(0, 3 * ostrel_fsm::MAX_SOURCE_CHARS)},
        {"a long last character", std::string(ostrel_fsm::MAX_SOURCE_CHARS - 1, 'a') + "😀b",
         std::string(ostrel_fsm::MAX_SOURCE_CHARS - 1, 'a') + "😀"},
        {"exactly the limit", std::string(ostrel_fsm::MAX_SOURCE_CHARS, 'a'),
         std::string(ostrel_fsm::MAX_SOURCE_CHARS, 'a')},
    };
    for (const auto& c : cases) {
        // Send and stop both store a caller's source, so both must shorten it. Each gets its own
        // machine, started afresh, from which either operation succeeds.
        for (const Op& op : {send(c.source, "BEGIN"), stop(c.source)}) {
            auto machine = make();
            machine.start();
            journal->clear();
            ASSERT_TRUE(apply(machine, op)) << c.name;
            EXPECT_EQ(machine.last_source(), c.kept) << c.name;
            // The margins of 200 and 100 bytes leave room for the text around the source. An uncut
            // source of 1 MiB would go far beyond them.
            EXPECT_LT(machine.telemetry().size(), c.kept.size() + 200) << c.name;
            for (const auto& line : *journal) EXPECT_LT(line.size(), c.kept.size() + 100) << c.name;
        }
    }
}

// Each operation comes one second after the previous one, so the expected offsets from creation
// are 1s for start, 2s for BEGIN, 3s for REFRESH and 4s for stop. The entry time is thus the
// moment of the latest change, not of the first arrival in a state.
TEST_F(Engine, EnteredTimeRestartsWithEveryChange) {
    auto machine = make();
    const auto created = machine.state_entered_at();
    clock_.advance(1s);
    machine.start();
    EXPECT_EQ(machine.state_entered_at(), created + 1s);
    clock_.advance(1s);
    machine.send("ui", "BEGIN");
    clock_.advance(1s);
    machine.send("ui", "REFRESH");
    EXPECT_EQ(machine.state_entered_at(), created + 3s) << "also by a self-transition";
    clock_.advance(1s);
    machine.stop("ui");
    EXPECT_EQ(machine.state_entered_at(), created + 4s);
}

}  // namespace
