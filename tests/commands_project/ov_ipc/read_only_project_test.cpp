// A project on read-only media, mounted so for the backend alone: it opens for reading, and
// each write names the file it could not write.
#include <gtest/gtest.h>

#include "commands_project/project_commands_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/read_only_mount.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::run_ov_ipc;
using test_support::TempDir;

// Runs one backend session with the project mounted read-only and a second one without the mount.
// The first shows that opening and reading work while the attempted writes fail with the file's
// name and the system's error. The second shows that what reading had to leave undone is made up
// once writing is possible. Preparation happens before the first run, and the mount reaches the
// backend through a command prefix, so this test process can still look at the folder directly.
json::Value document() {
    return json::Value::parse(R"({"type":"doc","content":[{"type":"paragraph","attrs":{"id":"p1"},)"
                              R"("content":[{"type":"text","text":"本文。"}]}]})");
}

TEST(ReadOnlyProject, OpensForReadingAndEachWriteNamesTheFileItCouldNotWrite) {
    TempDir dir;
    const fs::path project = dir / "夏の物語";
    write_project(project);
    // With this file missing, listing the binds has something to write, which is how a read
    // command meets the read-only folder.
    fs::remove(project / "binds" / "trush.json");
    fs::create_directories(project / "config");
    fs::create_directories(project / "resources");
    // Gives the remove command a real file, since removing a missing one succeeds without touching
    // the disk.
    test_support::write_file(project / "nodes" / "old.json", R"({"id": "old", "format_version": 1, "content": {}})");
    const auto mount = test_support::read_only_mount(project);
    // Where such a mount cannot be made, the reason is shown and the test is skipped rather than
    // failed.
    if (!mount.unavailable.empty()) GTEST_SKIP() << mount.unavailable;

    Script script;
    // The lock is tried first and fails, yet the open after it must succeed. Reads run in Loading;
    // the writes wait for Opened, as the write guard would otherwise refuse them before they
    // reached the disk.
    script.call("cmd_lock_project", {{"path", project.string()}})
        .answered()
        .call("cmd_open_project", {{"path", project.string()}})
        .answered()
        .start_project_io()
        .project_io_to("Loading")
        .call("cmd_load_assets")
        .call("cmd_list_binds")
        .call("cmd_load_bind", {{"bindId", "main"}})
        .answered()
        .project_io_to("Opened")
        .call("cmd_save_bind", {{"bind", {{"id", "main"}, {"name", "改題"}}}})
        .call("cmd_save_node_content", {{"relPath", "nodes/ch1.json"}, {"content", document().dump()}})
        .call("cmd_save_ui_state", {{"data", {{"open", true}}}})
        .call("cmd_save_config_file", {{"name", "schedule.json"}, {"data", json::Value::array()}})
        .call("cmd_remove_node_file", {{"relPath", "nodes/old.json"}})
        .call("cmd_save_image_binary", {{"data", json::Value::array({137, 80, 78, 71})}, {"extension", "png"}});
    auto run = run_ov_ipc(dir.path(), script.lines(), {}, {}, mount.prefix);
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();

    // The shared end of the errors. For the bind save, the pieces join to: Cannot write
    // "binds/main.json": Read-only file system (os error 30).
    const std::string read_only = ": Read-only file system (os error 30)";
    // A command without a reply yields a null value, so the expectation on it fails instead of
    // front() being called on an empty vector.
    const auto reply = [&](const std::string& command) {
        auto replies = run.replies(command);
        return replies.empty() ? json::Value() : replies.front();
    };
    EXPECT_EQ(reply("cmd_lock_project")["err"], "Failed to create lock file" + read_only) << run.all_output;
    EXPECT_TRUE(reply("cmd_open_project").contains("ok")) << reply("cmd_open_project").dump();
    EXPECT_EQ(reply("cmd_load_assets")["ok"], (json::Value{{"assets", json::Value::object()}}));
    // The listing succeeds although the trash file could not be written, and it shows the main
    // bind alone.
    EXPECT_EQ(reply("cmd_list_binds")["ok"], json::Value::parse(R"([{"id":"main","name":"Main Bind"}])"))
        << reply("cmd_list_binds").dump();
    EXPECT_EQ(reply("cmd_load_bind")["ok"]["name"], "Main Bind");
    const auto quoted = [&](const std::string& file) { return "\"" + file + "\""; };
    const struct {
        const char* command;
        const char* file;
    } writes[] = {{"cmd_save_bind", "binds/main.json"},
                  {"cmd_save_node_content", "nodes/ch1.json"},
                  {"cmd_save_ui_state", "ui_state.json"},
                  {"cmd_save_config_file", "config/schedule.json"}};
    for (const auto& write : writes)
        EXPECT_EQ(reply(write.command)["err"], "Cannot write " + quoted(write.file) + read_only) << write.command;
    EXPECT_EQ(reply("cmd_remove_node_file")["err"], "Cannot remove " + quoted("nodes/old.json") + read_only);
    // The caller does not choose the image's file name, so only the folder before it and the
    // extension and error after it are compared.
    const std::string pasted = reply("cmd_save_image_binary").value("err", "");
    EXPECT_TRUE(pasted.starts_with("Cannot write \"resources/") && pasted.ends_with(".png\"" + read_only)) << pasted;
    EXPECT_FALSE(fs::exists(project / "binds" / "trush.json"));

    // Writable again: the first listing writes the trash.
    Script again;
    // This run gets no mount prefix, so the backend sees the same folder as writable.
    again.call("cmd_open_project", {{"path", project.string()}}).answered().call("cmd_list_binds");
    auto later = run_ov_ipc(dir.path(), again.lines());
    // Equal listings before and after the trash file appears show that the trash is not among the
    // listed binds.
    EXPECT_EQ(later.replies("cmd_list_binds").front()["ok"], reply("cmd_list_binds")["ok"]);
    EXPECT_TRUE(fs::exists(project / "binds" / "trush.json"));
}

}  // namespace
