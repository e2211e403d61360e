// The machine commands end to end through ov-ipc, with the machines the backend starts.
#include <gtest/gtest.h>

#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::invoke;
using test_support::run_ov_ipc;
using test_support::TempDir;
using test_support::wait_for;

// Sends no "source" at all; the cases with a null or a named source are written out in the first
// test.
json::Value send(const std::string& fsm, const std::string& event) {
    return invoke("send_fsm_event", {{"fsmId", fsm}, {"event", event}});
}
json::Value await_all() { return json::Value{{"await", true}}; }
json::Value settle() { return json::Value{{"settle", true}}; }

// The state-change events of the run as "name from>to", the others by name, in order.
std::vector<std::string> machine_events(const test_support::OvIpcRun& run) {
    // Each change arrives as two events, a general one and one with the machine's id behind a
    // colon. With "from" Legal and "to" Initialize they become "fsm-state-changed
    // Legal>Initialize" and "fsm-state-changed:app Legal>Initialize". Of the remaining events only
    // those starting with "project-io" are kept, with their payload, so unrelated events cannot
    // upset the comparison.
    std::vector<std::string> out;
    for (const auto& line : run.with_key("event")) {
        const auto& payload = line["payload"];
        std::string name = line["event"];
        // The payload can be null, as with project-io-closed, so its type is checked before a key
        // is looked up.
        if (payload.is_object() && payload.contains("fsm_id"))
            out.push_back(name + " " + payload["from"].get<std::string>() + ">" + payload["to"].get<std::string>());
        else if (name.starts_with("project-io"))
            out.push_back(name + " " + payload.dump());
    }
    return out;
}

TEST(MachineCommands, WalkFromTheLanguageScreenToAnOpenProject) {
    TempDir dir;
    std::vector<json::Value> script;
    // Each call is its own task: waiting for each change keeps the queue in script order.
    int app_changes = 1;
    // The counter starts at 1 because the start of the machine, unstarted to LanguageSelect, is
    // already its first change. LANGUAGE_SELECTED therefore waits for change 2 and RESTORE_DONE
    // for change 7.
    for (const char* event :
         {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
        script.insert(script.end(), {send("app", event), wait_for("fsm-state-changed:app", ++app_changes)});
    // LOAD_START waits for change 2, as the start into Closed was the first. After LOAD_SUCCESS
    // the wait is for the editor and not for project_io: the editor starts once the project is
    // open, and SELECT_TEXT would otherwise find it unstarted.
    script.insert(script.end(),
                  {send("project_io", "LOAD_START"), wait_for("fsm-state-changed:project_io", 2),
                   invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_SUCCESS"}, {"source", nullptr}}),
                   wait_for("fsm-state-changed:editor", 1),
                   invoke("send_fsm_event", {{"fsmId", "editor"}, {"event", "SELECT_TEXT"}, {"source", "keys"}}),
                   wait_for("fsm-state-changed:editor", 2)});
    // Comes before the queries, so that they read the state left by the last event.
    script.push_back(settle());
    script.push_back(invoke("get_fsm_state", {{"fsmId", "editor"}}));
    script.push_back(invoke("get_fsm_telemetry", {{"fsmId", "project_io"}}));
    auto run = run_ov_ipc(dir.path(), script);
    EXPECT_EQ(run.status, 0);
    // A sent event is answered with null whatever it did; its effect can be seen in the change
    // events alone.
    for (const auto& reply : run.replies("send_fsm_event")) EXPECT_EQ(reply["ok"], nullptr) << reply.dump();
    // The general event comes first in each pair. Between the arrival of "app" in Restore and the
    // news that it reached Main, project_io and ui_panel start. Once project_io is Opened, editor
    // and auto_export start. A new machine, or one that starts at another point, changes this
    // list.
    const std::vector<std::string> expected{
        "fsm-state-changed unstarted>LanguageSelect",
        "fsm-state-changed:app unstarted>LanguageSelect",
        "fsm-state-changed LanguageSelect>SkinSelect",
        "fsm-state-changed:app LanguageSelect>SkinSelect",
        "fsm-state-changed SkinSelect>Legal",
        "fsm-state-changed:app SkinSelect>Legal",
        "fsm-state-changed Legal>Initialize",
        "fsm-state-changed:app Legal>Initialize",
        "fsm-state-changed Initialize>Updater",
        "fsm-state-changed:app Initialize>Updater",
        "fsm-state-changed Updater>Restore",
        "fsm-state-changed:app Updater>Restore",
        "fsm-state-changed unstarted>Closed",
        "fsm-state-changed:project_io unstarted>Closed",
        "project-io-closed null",
        "fsm-state-changed unstarted>Main",
        "fsm-state-changed:ui_panel unstarted>Main",
        "fsm-state-changed Restore>Main",
        "fsm-state-changed:app Restore>Main",
        "fsm-state-changed Closed>Loading",
        "fsm-state-changed:project_io Closed>Loading",
        "fsm-state-changed Loading>Opened",
        "fsm-state-changed:project_io Loading>Opened",
        "fsm-state-changed unstarted>Idle",
        "fsm-state-changed:editor unstarted>Idle",
        "fsm-state-changed unstarted>Inactive",
        "fsm-state-changed:auto_export unstarted>Inactive",
        "fsm-state-changed Idle>Text",
        "fsm-state-changed:editor Idle>Text",
    };
    EXPECT_EQ(machine_events(run), expected);
    EXPECT_EQ(run.replies("get_fsm_state").at(0)["ok"], "Text");
    // A missing or null source is the UI's.
    const std::string telemetry = run.replies("get_fsm_telemetry").at(0)["ok"];
    // Both events sent to project_io count here, LOAD_START without a source and LOAD_SUCCESS with
    // null. The named source "keys" went to the editor, whose telemetry is not asked for.
    EXPECT_NE(telemetry.find("UI"), std::string::npos) << telemetry;
}

TEST(MachineCommands, UnknownIdsAndEventsAreAnsweredInTheirOwnWays) {
    TempDir dir;
    // Three events that must change nothing: one for a machine that does not exist, one with an
    // unknown name, and RESTORE_DONE, which is a real event but has no effect while "app" is still
    // in LanguageSelect. The questions follow after settle, so they see what these events left.
    auto run = run_ov_ipc(dir.path(), {
                                          send("nope", "LANGUAGE_SELECTED"),
                                          send("app", "NO_SUCH_EVENT"),
                                          send("app", "RESTORE_DONE"),
                                          await_all(),
                                          settle(),
                                          // The commands are asynchronous: one at a time keeps
                                          // the replies in the order of the questions.
                                          invoke("get_fsm_state", {{"fsmId", "nope"}}),
                                          await_all(),
                                          invoke("get_fsm_definition", {{"fsmId", "nope"}}),
                                          await_all(),
                                          invoke("get_fsm_telemetry", {{"fsmId", "nope"}}),
                                          invoke("get_fsm_state", {{"fsmId", "Editor"}}),
                                          await_all(),
                                          invoke("get_fsm_state", {{"fsmId", "editor"}}),
                                          await_all(),
                                          invoke("get_fsm_state", {{"fsmId", "app"}}),
                                          await_all(),
                                          invoke("get_fsm_definition", {{"fsmId", "app"}}),
                                      });
    EXPECT_EQ(run.status, 0);
    // None of the three is reported as an error, so a caller cannot tell from the reply that an
    // event was ignored.
    for (const auto& reply : run.replies("send_fsm_event")) EXPECT_EQ(reply["ok"], nullptr) << reply.dump();
    // Nothing moved: only the start of "app".
    EXPECT_EQ(machine_events(run), (std::vector<std::string>{"fsm-state-changed unstarted>LanguageSelect",
                                                             "fsm-state-changed:app unstarted>LanguageSelect"}));
    auto states = run.replies("get_fsm_state");
    // In the order nope, Editor, editor, app. Ids are case-sensitive: "Editor" is not found, while
    // "editor" is known and merely unstarted, since no project has been opened.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0]["err"], "not found");
    EXPECT_EQ(states[1]["err"], "not found");
    EXPECT_EQ(states[2]["ok"], "unstarted");
    EXPECT_EQ(states[3]["ok"], "LanguageSelect");
    auto definitions = run.replies("get_fsm_definition");
    ASSERT_EQ(definitions.size(), 2u);
    // Unlike the state query, this error names the id that was asked for.
    EXPECT_EQ(definitions[0]["err"], "FSM nope not found");
    EXPECT_EQ(definitions[1]["ok"]["id"], "app");
    EXPECT_EQ(definitions[1]["ok"]["initial"], "LanguageSelect");
    // The definition spells the event "LanguageSelected", while the same event is sent as
    // "LANGUAGE_SELECTED".
    EXPECT_EQ(definitions[1]["ok"]["transitions"].at(0),
              (json::Value{{"from", "LanguageSelect"}, {"event", "LanguageSelected"}, {"to", "SkinSelect"}}));
    // The third way to answer an unknown id: null as a success, not an error.
    EXPECT_EQ(run.replies("get_fsm_telemetry").at(0)["ok"], nullptr);
}

}  // namespace
