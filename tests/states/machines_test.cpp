/*
 * Drives the application's five state machines through written-out event sequences and compares
 * the answer and the time budget after each step. A sequence is a list of steps that play runs on
 * a newly built machine, so sequences do not affect one another while the steps inside one build
 * on those before. The later tests wrap the machines in AnyInterpreter to handle different types
 * alike: they check the builders, the listed definitions against stored texts, and the telemetry
 * lines under a clock moved by hand.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ostrel_fsm/interpreter.hpp"
#include "states/machines/app_lifecycle_machine.hpp"
#include "states/machines/auto_export_machine.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/project_io_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"

namespace {

using namespace std::chrono_literals;
using namespace states::machines;
using ostrel_fsm::AnyInterpreter;
using ostrel_fsm::Duration;

// One operation and what it answers: the new state's name, or the refusal's message. A send
// that succeeds leaves its transition's budget in the machine.
struct Step {
    enum Kind { Start, Stop, Send } kind;
    // Empty for start and stop. With Send it is the event's text as a caller would pass it, so a
    // wrong spelling can be tried too.
    std::string event;
    std::string answer;
    // Read only after a send that succeeds; for a refused send, a start or a stop play ignores it.
    std::optional<Duration> budget;
};
Step start(std::string answer) { return {Step::Start, "", std::move(answer), std::nullopt}; }
Step stop(std::string answer) { return {Step::Stop, "", std::move(answer), std::nullopt}; }
// Leaving out the budget on a successful send is a claim of its own: the new state must have none,
// even if the state before it had one.
Step send(std::string event, std::string answer, std::optional<Duration> budget = std::nullopt) {
    return {Step::Send, std::move(event), std::move(answer), budget};
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Takes the builder and not a machine, so that each sequence gets an unstarted machine of its own.
// M follows from the builder's return type.
template <class M>
void play(M (*build)(), const std::vector<Sequence>& sequences) {
    for (const auto& sequence : sequences) {
        M machine = build();
        // What the machine's budget should be by now, carried from step to step beside the machine
        // itself.
        std::optional<Duration> budget;
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            ostrel_fsm::Result<std::string> answer;
            switch (step.kind) {
                case Step::Start: answer = machine.start(); break;
                case Step::Stop: answer = machine.stop("test"); break;
                case Step::Send: answer = machine.send("test", step.event); break;
            }
            // State name and refusal message are compared as one text, so a step that was meant to
            // fail cannot pass by succeeding, or the other way round.
            const std::string seen = answer ? *answer : answer.error();
            EXPECT_EQ(seen, step.answer) << sequence.name << ", step " << i << " " << step.event;
            // Start and stop clear the expected budget, a successful send replaces it, and a
            // refused send leaves it alone. In the app machine LEGAL_ACCEPTED sets 30s, the
            // refused EXIT_START keeps 30s, INIT_SUCCESS makes it 20s and UPDATER_DONE clears it.
            if (step.kind != Step::Send)
                budget.reset();
            else if (answer)
                budget = step.budget;
            EXPECT_EQ(machine.budget(), budget) << sequence.name << ", step " << i << " " << step.event;
        }
    }
}

// The refusals show the order of the checks. An unknown text is invalid even on a machine that was
// not started, so the event is looked up first, then whether the machine runs, then the
// transition. Exiting is a target without an entry of its own, hence the different message for
// known events sent there. Stop answers with the state it ended in. Starting a running machine
// takes it back to LanguageSelect and drops the 30s budget.
TEST(AppLifecycleMachine, EventSequences) {
    play(&create_app_lifecycle_fsm,
         {
             {"unstarted",
              {send("LANGUAGE_SELECTED", "Machine app is not running: Unstarted"),
               send("language_selected", "Invalid event: language_selected")}},
             {"the whole life, one way",
              {start("LanguageSelect"), send("LANGUAGE_SELECTED", "SkinSelect"), send("SKIN_SELECTED", "Legal"),
               send("LEGAL_ACCEPTED", "Initialize", 30s), send("INIT_SUCCESS", "Updater", 20s),
               send("UPDATER_DONE", "Restore"), send("RESTORE_DONE", "Main"), send("EXIT_START", "Exiting"),
               send("EXIT_START", "Current state Exiting not found in machine"),
               send("LANGUAGE_SELECTED", "Current state Exiting not found in machine"),
               send("GOTO_MAIN", "Invalid event: GOTO_MAIN"), stop("Exiting"),
               send("LANGUAGE_SELECTED", "Machine app is not running: Stopped"), start("LanguageSelect")}},
             {"EXIT_START only from Main, every step only by its event",
              {start("LanguageSelect"),
               send("EXIT_START", "No transition found for event ExitStart in state LanguageSelect"),
               send("SKIN_SELECTED", "No transition found for event SkinSelected in state LanguageSelect"),
               send("LANGUAGE_SELECTED", "SkinSelect"),
               send("EXIT_START", "No transition found for event ExitStart in state SkinSelect"),
               send("LANGUAGE_SELECTED", "No transition found for event LanguageSelected in state SkinSelect"),
               send("SKIN_SELECTED", "Legal"),
               send("EXIT_START", "No transition found for event ExitStart in state Legal"),
               send("LEGAL_ACCEPTED", "Initialize", 30s),
               send("EXIT_START", "No transition found for event ExitStart in state Initialize"),
               send("INIT_SUCCESS", "Updater", 20s),
               send("EXIT_START", "No transition found for event ExitStart in state Updater"),
               send("UPDATER_DONE", "Restore"),
               send("EXIT_START", "No transition found for event ExitStart in state Restore"),
               send("RESTORE_DONE", "Main"),
               send("RESTORE_DONE", "No transition found for event RestoreDone in state Main")}},
             {"events of other machines and wrong case",
              {start("LanguageSelect"), send("LOAD_START", "Invalid event: LOAD_START"),
               send("EXIT_DONE", "Invalid event: EXIT_DONE"), send("exit_start", "Invalid event: exit_start"),
               send("LanguageSelected", "Invalid event: LanguageSelected"), send("", "Invalid event: ")}},
             {"a running machine starts over without leaving its state",
              {start("LanguageSelect"), send("LANGUAGE_SELECTED", "SkinSelect"), send("SKIN_SELECTED", "Legal"),
               send("LEGAL_ACCEPTED", "Initialize", 30s), start("LanguageSelect"),
               send("LANGUAGE_SELECTED", "SkinSelect")}},
         });
}

// The save events are known to this machine, so they are refused for want of a transition and not
// as invalid. Of two stops in a row, the first answers with the state it left, Loading, and the
// second with "stopped". The sequences visit four states: Closed, Loading, Opened and Closing.
TEST(ProjectIoMachine, EventSequences) {
    play(&create_project_io_fsm,
         {
             {"open and close",
              {start("Closed"), send("LOAD_START", "Loading", 10s), send("LOAD_SUCCESS", "Opened"),
               send("LOAD_START", "No transition found for event LoadStart in state Opened"),
               send("CLOSE_PROJECT", "Closed")}},
             {"a failed load",
              {start("Closed"), send("LOAD_START", "Loading", 10s), send("LOAD_FAIL", "Closed"),
               send("LOAD_FAIL", "No transition found for event LoadFail in state Closed")}},
             {"exit",
              {start("Closed"), send("EXIT_START", "No transition found for event ExitStart in state Closed"),
               send("LOAD_START", "Loading", 10s),
               send("EXIT_START", "No transition found for event ExitStart in state Loading"),
               send("LOAD_SUCCESS", "Opened"), send("EXIT_START", "Closing"),
               send("CLOSE_PROJECT", "No transition found for event CloseProject in state Closing"),
               send("EXIT_DONE", "Closed")}},
             {"the save events are refused in every reachable state",
              {start("Closed"), send("SAVE_START", "No transition found for event SaveStart in state Closed"),
               send("LOAD_START", "Loading", 10s),
               send("SAVE_START", "No transition found for event SaveStart in state Loading"),
               send("LOAD_SUCCESS", "Opened"),
               send("SAVE_START", "No transition found for event SaveStart in state Opened"),
               send("SAVE_SUCCESS", "No transition found for event SaveSuccess in state Opened"),
               send("SAVE_SUCCESS_CLEAN", "No transition found for event SaveSuccessClean in state Opened"),
               send("SAVE_FAIL", "No transition found for event SaveFail in state Opened"),
               send("EXIT_START", "Closing"),
               send("SAVE_START", "No transition found for event SaveStart in state Closing")}},
             {"stop while loading clears the budget",
              {start("Closed"), send("LOAD_START", "Loading", 10s), stop("Loading"),
               send("LOAD_SUCCESS", "Machine project_io is not running: Stopped"), stop("stopped"), start("Closed")}},
             {"events of other machines and wrong case",
              {send("load_start", "Invalid event: load_start"),
               send("LOAD_START", "Machine project_io is not running: Unstarted"), start("Closed"),
               send("LANGUAGE_SELECTED", "Invalid event: LANGUAGE_SELECTED"),
               send("PROJECT_OPEN", "Invalid event: PROJECT_OPEN"), send("Load_Start", "Invalid event: Load_Start")}},
         });
}

// A panel may be asked for while it is showing, and the answer is the same state, not a refusal.
// The event for MultiBind is spelled GOTO_MULTIBIND, without an underscore inside the name, so the
// spelling with one is invalid.
TEST(UiPanelMachine, EventSequences) {
    play(&create_ui_panel_fsm,
         {
             {"every panel from every panel, itself included",
              {start("Main"), send("GOTO_MAIN", "Main"), send("GOTO_MULTIBIND", "MultiBind"),
               send("GOTO_MULTIBIND", "MultiBind"), send("GOTO_ASSETS", "Assets"), send("GOTO_ACTIVITY", "Activity"),
               send("GOTO_SETTINGS", "Settings"), send("GOTO_CONVERT", "Convert"), send("GOTO_CONVERT", "Convert"),
               send("GOTO_MAIN", "Main")}},
             {"texts that name no panel event",
              {start("Main"), send("GOTO_MULTI_BIND", "Invalid event: GOTO_MULTI_BIND"),
               send("goto_main", "Invalid event: goto_main"), send("GotoMain", "Invalid event: GotoMain"),
               send("SELECT_TEXT", "Invalid event: SELECT_TEXT")}},
             {"stopped", {start("Main"), stop("Main"), send("GOTO_MAIN", "Machine ui_panel is not running: Stopped")}},
         });
}

// Selecting what is already selected succeeds, and clearing works in Idle too. Here the underscore
// belongs inside the name: SELECT_ERROR_PANEL leads to ErrorPanel, and SELECT_ERRORPANEL is
// invalid. Event texts therefore cannot be derived from state names by one rule.
TEST(EditorMachine, EventSequences) {
    play(&create_editor_fsm,
         {
             {"every selection from every selection",
              {start("Idle"), send("CLEAR_SELECTION", "Idle"), send("SELECT_TEXT", "Text"), send("SELECT_TEXT", "Text"),
               send("SELECT_TOC", "Toc"), send("SELECT_IMAGE", "Image"), send("SELECT_ERROR_PANEL", "ErrorPanel"),
               send("SELECT_ERROR_PANEL", "ErrorPanel"), send("CLEAR_SELECTION", "Idle")}},
             {"texts that name no editor event",
              {send("SELECT_TEXT", "Machine editor is not running: Unstarted"), start("Idle"),
               send("select_text", "Invalid event: select_text"), send("GOTO_MAIN", "Invalid event: GOTO_MAIN"),
               send("SELECT_ERRORPANEL", "Invalid event: SELECT_ERRORPANEL")}},
         });
}

// Unlike the panel and editor machines, this one refuses an event that would lead to the state it
// is in: PROJECT_OPEN while Running and PROJECT_CLOSE while Inactive.
TEST(AutoExportMachine, EventSequences) {
    play(&create_auto_export_fsm,
         {
             {"open and close",
              {send("PROJECT_OPEN", "Machine auto_export is not running: Unstarted"), start("Inactive"),
               send("PROJECT_CLOSE", "No transition found for event ProjectClose in state Inactive"),
               send("PROJECT_OPEN", "Running"),
               send("PROJECT_OPEN", "No transition found for event ProjectOpen in state Running"),
               send("PROJECT_CLOSE", "Inactive"), stop("Inactive"), stop("stopped"),
               send("PROJECT_OPEN", "Machine auto_export is not running: Stopped")}},
             {"texts that name no auto_export event",
              {start("Inactive"), send("LOAD_START", "Invalid event: LOAD_START"),
               send("project_open", "Invalid event: project_open")}},
         });
}

// Every builder makes a new, unstarted machine under its id, with the initial context.
TEST(Builders, MakeUnstartedMachines) {
    // The builders return different types; the AnyInterpreter wrapper lets one array and one loop
    // hold them all.
    struct Case {
        AnyInterpreter machine;
        const char* id;
        const char* initial;
    } cases[] = {
        {AnyInterpreter(create_app_lifecycle_fsm()), "app", "LanguageSelect"},
        {AnyInterpreter(create_project_io_fsm()), "project_io", "Closed"},
        {AnyInterpreter(create_ui_panel_fsm()), "ui_panel", "Main"},
        {AnyInterpreter(create_editor_fsm()), "editor", "Idle"},
        {AnyInterpreter(create_auto_export_fsm()), "auto_export", "Inactive"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.machine.id(), c.id);
        // Before the first start the state reads "unstarted", not the initial state, which start
        // returns and makes current.
        EXPECT_EQ(c.machine.current_state(), "unstarted") << c.id;
        EXPECT_FALSE(c.machine.is_running()) << c.id;
        EXPECT_FALSE(c.machine.budget_status().exceeded) << c.id;
        EXPECT_EQ(c.machine.start(), c.initial);
        EXPECT_EQ(c.machine.current_state(), c.initial);
    }
    // Contexts are read from the builders' own types, each from a newly built machine, as those in
    // the loop have been started by now.
    EXPECT_EQ(create_app_lifecycle_fsm().context().note, std::nullopt);
    EXPECT_EQ(create_project_io_fsm().context().note, std::nullopt);
    EXPECT_EQ(create_ui_panel_fsm().context().note, std::nullopt);
    EXPECT_EQ(create_editor_fsm().context().marker, 0);
    EXPECT_EQ(create_auto_export_fsm().context().note, std::nullopt);
}

// Reads the stored text for a machine id, with the id as file name. A file that cannot be opened
// gives an empty string, so the comparison with the definition fails and shows the id's text as
// missing. Binary mode keeps line ends as stored, because the comparison is exact.
std::string golden_definition(const std::string& id) {
    std::ifstream in(std::string(OSTREL_FIXTURES_DIR) + "/app_fsm/definitions/" + id + ".json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Definitions, MatchTheirGoldenTexts) {
    struct Case {
        AnyInterpreter machine;
        std::size_t states;
        std::size_t transitions;
    };
    // The app's seven transitions form a chain of eight states, but seven are counted: Exiting has
    // no entry. Where every state can be reached from every state, itself included, the
    // transitions are the square of the states: 6 * 6 = 36 for the panels and 5 * 5 = 25 for the
    // editor. A new panel would thus add 13 transitions, 49 in all.
    Case cases[] = {
        {AnyInterpreter(create_app_lifecycle_fsm()), 7, 7}, {AnyInterpreter(create_project_io_fsm()), 5, 10},
        {AnyInterpreter(create_ui_panel_fsm()), 6, 36},     {AnyInterpreter(create_editor_fsm()), 5, 25},
        {AnyInterpreter(create_auto_export_fsm()), 2, 2},
    };
    for (auto& c : cases) {
        const auto definition = c.machine.definition();
        EXPECT_EQ(definition.states.size(), c.states) << definition.id;
        EXPECT_EQ(definition.transitions.size(), c.transitions) << definition.id;
        EXPECT_EQ(definition.to_json(), golden_definition(c.machine.id()));
        // Guards against a listing whose order changes between calls, which would make the stored
        // texts match only now and then.
        EXPECT_EQ(c.machine.definition(), definition) << "the same listing every time";
    }
}

// Swaps in a clock that moves only when a test advances it, so elapsed times can be compared
// exactly. set_clock takes a pointer to a member, so TearDown has to take it back before the
// fixture and its clock are destroyed, or later tests would read a dead object.
class Telemetry : public testing::Test {
protected:
    void SetUp() override { ostrel_fsm::set_clock(&clock_); }
    void TearDown() override { ostrel_fsm::set_clock(nullptr); }
    ostrel_fsm::ManualClock clock_;
};

TEST_F(Telemetry, Lines) {
    AnyInterpreter app(create_app_lifecycle_fsm());
    AnyInterpreter project_io(create_project_io_fsm());
    // For a machine that was not started the time counts from its making, so the clock must be in
    // place before the machines are built.
    clock_.advance(1500ms);
    EXPECT_EQ(app.telemetry(), "[app] Status: Unstarted, State: None, Source: None, Elapsed: 1.50s, Budget: None");

    app.start();
    // The start began a new count: 12.30s is shown, not the 13.80s since the machine was made.
    clock_.advance(12300ms);
    EXPECT_EQ(app.telemetry(),
              "[app] Status: Running, State: Some(LanguageSelect), Source: Some(\"system\"), Elapsed: 12.30s, "
              "Budget: None");
    app.send("UI", "LANGUAGE_SELECTED");
    app.send("UI", "SKIN_SELECTED");
    app.send("UI", "LEGAL_ACCEPTED");
    // One millisecond short of the budget. The line shows 30.00s because it rounds to two
    // decimals, so the printed time cannot tell whether a budget has run out.
    clock_.advance(29999ms);
    EXPECT_EQ(app.telemetry(),
              "[app] Status: Running, State: Some(Initialize), Source: Some(\"UI\"), Elapsed: 30.00s, "
              "Budget: Some(30s)");
    // The clock stands still here, so 0.00s shows that entering a state restarts the count and
    // that the budget is the new state's own.
    app.send("BehaviorTree", "INIT_SUCCESS");
    EXPECT_EQ(app.telemetry(),
              "[app] Status: Running, State: Some(Updater), Source: Some(\"BehaviorTree\"), Elapsed: 0.00s, "
              "Budget: Some(20s)");

    project_io.start();
    project_io.send("say \"hi\" \\ \t\r\n" + std::string(1, '\0') + "\x01\x7f\u0085 é", "LOAD_START");
    EXPECT_EQ(
        project_io.telemetry(),
        R"([project_io] Status: Running, State: Some(Loading), Source: Some("say \"hi\" \\ \t\r\n\0\u{1}\u{7f}\u{85} é"), Elapsed: 0.00s, Budget: Some(10s))");

    // The text given to stop shows up as the source, in the place of the last sender.
    project_io.stop("exit");
    clock_.advance(250ms);
    EXPECT_EQ(project_io.telemetry(),
              "[project_io] Status: Stopped, State: None, Source: Some(\"exit\"), Elapsed: 0.25s, Budget: None");
}

TEST_F(Telemetry, BudgetsOfTheApplicationMachines) {
    AnyInterpreter project_io(create_project_io_fsm());
    project_io.start();
    project_io.send("UI", "LOAD_START");
    // The limit itself is still within the budget: exactly 10s is not exceeded, and one nanosecond
    // more is.
    clock_.advance(10s);
    EXPECT_FALSE(project_io.budget_status().exceeded) << "at exactly its budget";
    EXPECT_DOUBLE_EQ(project_io.budget_status().elapsed_secs, 10.0);
    clock_.advance(1ns);
    EXPECT_TRUE(project_io.budget_status().exceeded);
    project_io.send("UI", "LOAD_SUCCESS");
    // Without a budget no length of stay counts as exceeded, and the overrun in Loading must not
    // carry over into Opened.
    clock_.advance(1h);
    EXPECT_FALSE(project_io.budget_status().exceeded) << "Opened has no budget";
}

}  // namespace
