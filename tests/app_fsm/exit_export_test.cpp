// The orderly exit of the real backend (ov-ipc) with a project open: the "on_exit" plans run
// when project_io enters Closing, and the process ends only after their file is written.
#include <gtest/gtest.h>

#include "export_triggers_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace export_triggers_test;

json::Value invoke(const std::string& name, json::Value args = json::Value::object()) {
    return json::Value{{"invoke", name}, {"args", args}};
}
// The count is a running total of that event since the start, not the number still to come, so
// callers raise it with every step.
json::Value wait_for(const std::string& event, int count = 1) {
    return json::Value{{"wait_for_event", event}, {"count", count}};
}

TEST(ExitExports, TheExitWaitsForTheOnExitRun) {
    test_support::TempDir dir;
    const fs::path project = dir / "novel";
    write_project(project, "吾輩は猫である。");
    // Long enough that the export is still at work when the exit would otherwise end.
    std::string long_text;
    while (long_text.size() < 6'000'000) long_text += "吾輩は猫である。名前はまだ無い。";
    // The plan below names this bind as its target, so the export works on the long text and not
    // on the short main one.
    write_bind(project, "long", long_text);
    write_plans(project, {plan("x", "at exit", "on_exit", {{"fileName", "exit"}}, "rtf", "long")});

    std::vector<json::Value> script{invoke("cmd_open_project", {{"path", project.string()}}), {{"await", true}}};
    // Starts at 1 for the event the machine sends at start-up; the first transition is therefore
    // awaited as number 2 and the sixth as number 7.
    int changes = 1;
    for (const char* event :
         {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"}) {
        script.push_back(invoke("send_fsm_event", {{"fsmId", "app"}, {"event", event}}));
        script.push_back(wait_for("fsm-state-changed:app", ++changes));
    }
    script.push_back(invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_START"}}));
    // Waiting after each event keeps the next one from arriving while the machine is still in its
    // former state.
    script.push_back(wait_for("fsm-state-changed:project_io", 2));
    script.push_back(invoke("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_SUCCESS"}}));
    script.push_back(wait_for("fsm-state-changed:editor"));
    script.push_back(invoke("cmd_begin_app_exit"));
    script.push_back(wait_for("trigger-auto-save"));
    // The script plays the part of the UI here: the exit asks for an auto-save and goes on once
    // this answer arrives.
    script.push_back(json::Value{{"emit", "auto-save-done"}});

    const auto run = test_support::run_ov_ipc(dir / "app", script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.with_key("exit").size(), 1u);
    const auto& out = run.all_output;
    const auto completed = out.find("trigger_exports[on_exit]: All exports completed");
    ASSERT_NE(completed, std::string::npos) << out;
    // Both messages are searched in the same output, so their positions give the order in which
    // they were written.
    EXPECT_LT(completed, out.find("[Exit] All clear. Exiting process.")) << out;
    EXPECT_NE(
        out.find("trigger_exports[on_exit]: Plan 'at exit' succeeded: " + (project / "exports" / "exit.rtf").string()),
        std::string::npos);
    const auto rtf = test_support::read_file(project / "exports" / "exit.rtf");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf;
    // The closing brace ends the outermost RTF group, so a file cut off by the exit would fail
    // here.
    EXPECT_EQ(rtf.back(), '}') << "a whole file";
    EXPECT_GT(rtf.size(), long_text.size());
}

}  // namespace
