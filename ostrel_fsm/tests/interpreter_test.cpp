/*
 * Checks the text side of the engine: the type-erased interpreter, the telemetry line with its
 * quoting and duration formats, and the exported definition with its JSON. Tests that depend on
 * time use a fixture whose manual clock moves only when a test advances it, so elapsed times come
 * out exact. The formatting tests call the text functions directly with tables of inputs and
 * expected strings, while the definition tests read the door machine's tables or build small
 * definitions by hand.
 */
#include "ostrel_fsm/interpreter.hpp"

#include <gtest/gtest.h>

#include "door_machine.hpp"
#include "ostrel_fsm/json_text.hpp"

namespace {

using namespace std::chrono_literals;
using ostrel_fsm::AnyInterpreter;
using ostrel_fsm::Duration;
using ostrel_fsm::FsmDefinition;

class Interpreter : public testing::Test {
protected:
    // The clock is installed before the test body creates a machine, because elapsed time already
    // counts from creation. TearDown takes the pointer out again before clock_ is destroyed.
    void SetUp() override { ostrel_fsm::set_clock(&clock_); }
    void TearDown() override { ostrel_fsm::set_clock(nullptr); }

    ostrel_fsm::ManualClock clock_;
};

TEST_F(Interpreter, ForwardsToItsMachineAndReadsItsState) {
    AnyInterpreter door(door::make_door());
    EXPECT_EQ(door.id(), "door");
    EXPECT_EQ(door.current_state(), "unstarted");
    EXPECT_FALSE(door.is_running());
    // BEGIN is a known event text, so the refusal comes from the status check and not from
    // parsing.
    EXPECT_EQ(door.send("ui", "BEGIN").error(), "Machine door is not running: Unstarted");

    EXPECT_EQ(door.start(), "Idle");
    EXPECT_TRUE(door.is_running());
    EXPECT_EQ(door.send("ui", "BEGIN"), "Busy");
    EXPECT_EQ(door.current_state(), "Busy");
    // BEGIN carries a 10s budget that is exceeded only past its limit, so the extra nanosecond is
    // what turns the flag on.
    clock_.advance(10s + 1ns);
    EXPECT_TRUE(door.budget_status().exceeded);

    // stop returns the state it left, while current_state then reads "stopped". A second stop has
    // no state to leave and returns "stopped" itself.
    EXPECT_EQ(door.stop("ui"), "Busy");
    EXPECT_EQ(door.current_state(), "stopped");
    EXPECT_FALSE(door.is_running());
    EXPECT_EQ(door.stop("ui"), "stopped");
}

TEST_F(Interpreter, TelemetryLines) {
    AnyInterpreter door(door::make_door());
    clock_.advance(12300ms);
    EXPECT_EQ(door.telemetry(), "[door] Status: Unstarted, State: None, Source: None, Elapsed: 12.30s, Budget: None");
    door.start();
    door.send("ui", "BEGIN");
    // 4567ms is 4.567s, which the two-decimal format rounds up to 4.57s.
    clock_.advance(4567ms);
    EXPECT_EQ(door.telemetry(),
              "[door] Status: Running, State: Some(Busy), Source: Some(\"ui\"), Elapsed: 4.57s, Budget: Some(10s)");
    // Although the state stays Busy, the self-transition restarts the elapsed time and replaces
    // the 10s budget with its own 1.5s.
    door.send("ui", "REFRESH");
    EXPECT_EQ(door.telemetry(),
              "[door] Status: Running, State: Some(Busy), Source: Some(\"ui\"), Elapsed: 0.00s, Budget: Some(1.5s)");
    // Stopping clears state and budget but records its source; the 20ms that follow are counted
    // from the stop.
    door.stop("exit");
    clock_.advance(20ms);
    EXPECT_EQ(door.telemetry(),
              "[door] Status: Stopped, State: None, Source: Some(\"exit\"), Elapsed: 0.02s, Budget: None");
}

// The NUL case passes its length explicitly, since a plain C string would end after "a". U+009F is
// the last escaped code point in its range, so U+00A0 stays as it is, and so does the lone byte
// C2, which is not complete UTF-8.
TEST(Telemetry, SourcesAreQuotedWithTheirEscapes) {
    struct Case {
        std::string source;
        std::string quoted;
    } cases[] = {
        {"", R"("")"},
        {"system", R"("system")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
        {"\u0080\u009f", R"("\u{80}\u{9f}")"},
        {"'single' \u00a0 \u00e9 \u4e00 😀", "\"'single' \u00a0 \u00e9 \u4e00 😀\""},
        {"\xc2", "\"\xc2\""},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel_fsm::debug_quoted(c.source), c.quoted) << c.quoted;
}

// 999999999ns is one nanosecond short of a second, so it has no whole second and reads
// 999.999999ms. There is no unit above seconds: an hour reads 3600s. Zero falls through to 0ns.
TEST(Telemetry, DurationsUseTheLargestUnitWithAWholePart) {
    struct Case {
        Duration duration;
        std::string text;
    } cases[] = {
        {10s, "10s"},      {20s, "20s"},     {1500ms, "1.5s"},   {1s + 1ns, "1.000000001s"},
        {1s, "1s"},        {250ms, "250ms"}, {1250us, "1.25ms"}, {999999999ns, "999.999999ms"},
        {1500ns, "1.5µs"}, {1us, "1µs"},     {7ns, "7ns"},       {0ns, "0ns"},
        {3600s, "3600s"},
    };
    for (const auto& c : cases) EXPECT_EQ(ostrel_fsm::format_duration(c.duration), c.text) << c.text;
}

// Rounding may carry into the whole part: 99.999 reads 100.00.
TEST(Telemetry, ElapsedSecondsRoundToTwoDecimals) {
    struct Case {
        double elapsed;
        const char* shown;
    } cases[] = {{0.0, "0.00"}, {12.3, "12.30"}, {0.004, "0.00"}, {0.006, "0.01"}, {99.999, "100.00"}};
    for (const auto& c : cases) {
        auto line = ostrel_fsm::telemetry_line(
            {"m", ostrel_fsm::MachineStatus::Unstarted, std::nullopt, std::nullopt, c.elapsed, std::nullopt});
        EXPECT_EQ(line, std::string("[m] Status: Unstarted, State: None, Source: None, Elapsed: ") + c.shown +
                            "s, Budget: None");
    }
}

// make_door fills Busy's transitions as Lock, Finish, Refresh, yet the listing gives Refresh,
// Finish, Lock, the order of the enumeration. Events appear under their member names, "Begin" and
// not "BEGIN".
TEST(Definition, ListsStatesWithANodeAndTheirTransitionsInDeclarationOrder) {
    const FsmDefinition definition = door::make_door().definition();
    EXPECT_EQ(definition.id, "door");
    EXPECT_EQ(definition.initial, "Idle");
    EXPECT_EQ(definition.states, (std::vector<std::string>{"Idle", "Busy", "Locked"})) << "Done has no node";
    EXPECT_EQ(definition.transitions, (std::vector<ostrel_fsm::TransitionInfo>{{"Idle", "Begin", "Busy"},
                                                                               {"Busy", "Refresh", "Busy"},
                                                                               {"Busy", "Finish", "Done"},
                                                                               {"Busy", "Lock", "Locked"}}));
    EXPECT_EQ(definition.to_json(),
              R"({"id":"door","initial":"Idle","states":["Idle","Busy","Locked"],"transitions":[)"
              R"({"from":"Idle","event":"Begin","to":"Busy"},{"from":"Busy","event":"Refresh","to":"Busy"},)"
              R"({"from":"Busy","event":"Finish","to":"Done"},{"from":"Busy","event":"Lock","to":"Locked"}]})");
}

// The definition holds the machine's structure without its progress, so a copy taken before start
// still equals one taken in Busy.
TEST(Definition, IsAValueOfItsOwn) {
    AnyInterpreter door(door::make_door());
    const FsmDefinition before = door.definition();
    door.start();
    door.send("ui", "BEGIN");
    EXPECT_EQ(door.definition(), before);
}

// Quotes, backslashes and control characters below U+0020 are escaped, with the short form where
// JSON has one. DEL, the slash, U+0085 and other non-ASCII text pass through unchanged.
TEST(Definition, JsonTextEscapesOnlyWhatJsonRequires) {
    const FsmDefinition empty{.id = "", .initial = "", .states = {}, .transitions = {}};
    EXPECT_EQ(empty.to_json(), R"({"id":"","initial":"","states":[],"transitions":[]})");

    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f/\u0085 章 😀", "\"\x7f/\u0085 章 😀\""},
    };
    for (const auto& c : cases) {
        std::string out;
        ostrel_fsm::json_text::append_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
    // Awkward characters are spread over the id, the initial state and the transition fields to
    // show that each of these goes through the escaping.
    const FsmDefinition odd{.id = "q\"", .initial = "\n", .states = {"章"}, .transitions = {{"\\", "\t", "x"}}};
    EXPECT_EQ(odd.to_json(),
              R"({"id":"q\"","initial":"\n","states":["章"],"transitions":[{"from":"\\","event":"\t","to":"x"}]})");
}

}  // namespace
