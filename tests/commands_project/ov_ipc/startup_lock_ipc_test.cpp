// The start-up path and the lock commands through ov-ipc.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "lock/project_lock.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;
using J = json::Value;

// Puts one command into the form ov-ipc reads. With no arguments given, "args" is still sent, as
// an empty object.
J ipc_line(const std::string& name, J args = J::object()) { return {{"invoke", name}, {"args", std::move(args)}}; }

TEST(OvIpcStartup, PathFromTheCommandLineAndTheSamplePathInAPrivateTemp) {
    TempDir root{"ostrel-ovipc"};
    const fs::path temp = root / "tmp";
    // Seeding a file makes the sample folder exist before the run, so the last check of this test
    // can tell that the command leaves no such folder behind.
    write_file(temp / "ostrel" / "vivividi" / "inmemory_projects" / "sampleproject" / "a.json", "{}");
    // The value is copied before setenv, which may invalidate the text getenv points to.
    // Afterwards the pointer only tells whether the variable was set at all.
    const char* saved = ::getenv("TMPDIR");
    const std::string saved_value = saved ? saved : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    auto run = test_support::run_ov_ipc(root.path(),
                                        {ipc_line("get_startup_arg"),
                                         {{"await", true}},
                                         ipc_line("get_startup_arg"),
                                         {{"await", true}},
                                         ipc_line("cmd_get_sample_project_path")},
                                        {"/books/猫"});
    // The variable goes back before the first ASSERT. A failed ASSERT leaves the test at once, and
    // later tests in this process would then work with a temp folder that no longer exists.
    if (saved)
        ::setenv("TMPDIR", saved_value.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    const auto startup = run.replies("get_startup_arg");
    ASSERT_EQ(startup.size(), 2u) << run.stderr_text;
    // Asked twice, with a wait in between, to show that reading the argument does not use it up.
    EXPECT_EQ(startup[0]["ok"], "/books/猫");
    EXPECT_EQ(startup[1]["ok"], "/books/猫");
    const auto sample = run.replies("cmd_get_sample_project_path");
    ASSERT_EQ(sample.size(), 1u);
    EXPECT_EQ(sample[0]["ok"],
              "file://" + (temp / "ostrel" / "vivividi" / "inmemory_projects" / "sampleproject").string());
    EXPECT_FALSE(fs::exists(temp / "ostrel" / "vivividi" / "inmemory_projects" / "sampleproject"));
}

TEST(OvIpcStartup, ARejectedCommandLineGivesNull) {
    TempDir root{"ostrel-ovipc"};
    auto run = test_support::run_ov_ipc(root.path(), {ipc_line("get_startup_arg")}, {"--no-such-option"});
    const auto startup = run.replies("get_startup_arg");
    ASSERT_EQ(startup.size(), 1u) << run.stderr_text;
    EXPECT_TRUE(startup[0]["ok"].is_null());
}

TEST(OvIpcLock, RefusedWhileThisProcessHoldsTheLockAndPageCounts) {
    TempDir root{"ostrel-ovipc"}, project{"ostrel-locked"};
    // The lock command refuses a folder that holds no project before it looks at the lock.
    std::ofstream(project.path() / "project.json.zarn") << "{}";
    // Held until the end of the test, so the lock is in force for the whole run and for the check
    // of ".lock" below.
    auto held = ::lock::ProjectLock::acquire(project.path());
    ASSERT_TRUE(held);
    auto run = test_support::run_ov_ipc(
        root.path(), {ipc_line("cmd_lock_project", {{"path", project.path().string()}}), ipc_line("cmd_unlock_project"),
                      ipc_line("calculate_pages", {{"charCount", 401}, {"charsPerLine", 20}, {"linesPerPage", 20}}),
                      ipc_line("cmd_migrate_project"), ipc_line("check_project_data")});
    const auto lock = run.replies("cmd_lock_project");
    ASSERT_EQ(lock.size(), 1u) << run.stderr_text;
    EXPECT_TRUE(lock[0]["err"].get<std::string>().starts_with(
        "Failed to acquire lock (Project is likely open in another instance): "));
    EXPECT_TRUE(run.replies("cmd_unlock_project")[0]["ok"].is_null());
    // A page takes 20 x 20 = 400 characters, so 401 is the smallest count that needs a second
    // page.
    EXPECT_EQ(run.replies("calculate_pages")[0]["ok"], 2);
    // The refused lock leaves no active project: migration answers with an error, while the data
    // check answers with a report of zero files.
    EXPECT_EQ(run.replies("cmd_migrate_project")[0]["err"], "No active project path set");
    EXPECT_EQ(run.replies("check_project_data")[0]["ok"]["total_files"], 0);
    // Neither the refused lock nor the unlock that follows may remove the file of the real holder.
    EXPECT_TRUE(fs::exists(project.path() / ".lock"));
}

}  // namespace
