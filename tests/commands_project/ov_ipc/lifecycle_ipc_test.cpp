// Opening, creating, renaming and closing projects end to end through ov-ipc.
#include <gtest/gtest.h>

#include "commands_project/project_commands_support.hpp"
#include "json/parse.hpp"
#include "lock/project_lock.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;

// Plays scripted project commands through ov-ipc and compares the replies with texts, names and
// files on disk. A test prepares folders in a TempDir, builds one Script, runs it to the end with
// run_ov_ipc and only then checks. Replies are fetched by command name, so an index counts the
// calls of that command alone, not the script's steps. File checks therefore see the state after
// the last command. The node disk probe serves throughout as a window on the active project path,
// since its reply holds the path or an error when there is none.
json::Value probe_args(const std::string& node_id) { return {{"nodeId", node_id}}; }

// One session walks through creating, a refused duplicate, switching projects, opening, and
// closing. The active path moves from novel to second and back to novel, and the probes and the
// first rename show where it stands at each stage.
TEST(LifecycleIpc, CreatesOpensRenamesAndClosesProjects) {
    TempDir dir;
    const fs::path base = dir / "work";
    const fs::path second = base / "second";
    fs::create_directories(base);
    Script script;
    // The duplicate create must be answered before the first probe, and "second" must be the
    // active project when the first rename arrives. The later create and rename are sent once the
    // ready event has come, because their refusals depend on the Opened state.
    script.call("cmd_create_project", {{"path", base.string()}, {"name", "novel"}})
        .answered()
        .call("cmd_create_project", {{"path", base.string()}, {"name", "novel"}})
        .answered()
        .call("cmd_probe_node_disk", probe_args("x"))
        .answered()
        .call("cmd_create_project", {{"path", base.string()}, {"name", "second"}})
        .answered()
        .call("cmd_rename_project", {{"newName", "改題"}})
        .answered()
        .call("cmd_open_project", {{"path", "file://" + (base / "novel").string()}})
        .answered()
        .call("cmd_probe_node_disk", probe_args("x"))
        .answered()
        .project_io_opened()
        // The ready event reads the open path: it comes after the state change, before the close.
        .add(json::Value{{"wait_for_event", "project-io-fully-ready"}})
        .call("cmd_create_project", {{"path", base.string()}, {"name", "other"}})
        .call("cmd_rename_project", {{"newName", "不可"}})
        .answered()
        .call("cmd_close_project")
        .answered()
        .call("cmd_probe_node_disk", probe_args("x"));
    auto run = run_ov_ipc(dir.path(), script.lines());
    // The streamed front() is evaluated only when the assertion fails, which means the list has an
    // entry, so it does not touch an empty vector.
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();

    // Replies in call order: 0 makes novel, 1 is the duplicate, 2 makes second, and 3 is "other",
    // refused while Opened.
    auto creates = run.replies("cmd_create_project");
    ASSERT_EQ(creates.size(), 4u);
    ASSERT_TRUE(creates[0].contains("ok")) << creates[0].dump();
    EXPECT_EQ(creates[0]["ok"]["name"], "novel");
    EXPECT_EQ(creates[0]["ok"]["software"], "ostrel-novelist");
    // The file is read after the whole run, yet still equals the reply from the start: the
    // successful rename went to second, so novel's settings were left alone.
    EXPECT_TRUE(json::equal(creates[0]["ok"], *json::parse(read_file(base / "novel" / "project.json.zarn"))));
    // The broker's own refusal, passed on unchanged.
    const std::string refusal = creates[1].value("err", "");
    // Start and folder are checked separately, which leaves the wording between them free.
    EXPECT_TRUE(refusal.starts_with("A project already exists")) << refusal;
    EXPECT_NE(refusal.find((base / "novel").string()), std::string::npos) << refusal;
    EXPECT_EQ(creates[2]["ok"]["name"], "second");
    EXPECT_TRUE(fs::exists(second / "project.json.zarn"));
    EXPECT_EQ(creates[3]["err"], "Cannot create project while Opened");
    EXPECT_FALSE(fs::exists(base / "other"));

    auto probes = run.replies("cmd_probe_node_disk");
    ASSERT_EQ(probes.size(), 3u);
    // The refused create left the active path on the first project.
    EXPECT_EQ(probes[0]["ok"]["file_path"], (base / "novel" / "nodes" / "x.json").string());
    EXPECT_EQ(probes[1]["ok"]["file_path"], (base / "novel" / "nodes" / "x.json").string());
    EXPECT_EQ(probes[2]["err"], "No active project path");

    // The first rename carries no path and lands in second, the project created last. The other
    // comes while novel is Opened and is turned down.
    auto renames = run.replies("cmd_rename_project");
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_TRUE(renames[0]["ok"].is_null());
    EXPECT_EQ((*json::parse(read_file(second / "project.json.zarn")))["name"], "改題");
    EXPECT_EQ(renames[1]["err"], "Cannot rename project while Opened");

    EXPECT_EQ(run.replies("cmd_open_project").at(0)["ok"]["name"], "novel");
    EXPECT_TRUE(run.replies("cmd_close_project").at(0)["ok"].is_null());
    // The UI gets the path back as it opened it.
    auto ready = run.events("project-io-fully-ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]["payload"]["path"], "file://" + (base / "novel").string());
}

// The name is one new folder's: a name that is a path would make the project beside the chosen
// folder, anywhere, or in the chosen folder itself. Refused, naming it, and nothing is made.
TEST(LifecycleIpc, RefusesANameThatIsNoFolderName) {
    TempDir dir;
    // The folder sits two levels down so that names climbing out of it still end inside the
    // TempDir, where the checks below can look for them.
    const fs::path base = dir / "work" / "chosen";
    fs::create_directories(base);
    // Joined to base, "../x" would give work/x, the absolute name would replace base altogether,
    // "." and "" would give base itself, and ".." would give work. "a/b" would nest inside base.
    // The existence checks at the end look in those places.
    const std::vector<std::string> names = {"../x", (dir / "abs").string(), ".", "..", "", "a/b"};
    Script script;
    // Waiting for an answer after each create keeps reply i paired with names[i].
    for (const auto& name : names)
        script.call("cmd_create_project", {{"path", base.string()}, {"name", name}}).answered();
    auto run = run_ov_ipc(dir.path(), script.lines());
    auto creates = run.replies("cmd_create_project");
    ASSERT_EQ(creates.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(creates[i].value("err", ""), "The project name \"" + names[i] +
                                                   "\" cannot name a folder of its own: it must not be empty, "
                                                   "\".\" or \"..\", nor hold \"/\"");
    }
    EXPECT_TRUE(fs::is_empty(base));
    EXPECT_FALSE(fs::exists(dir / "work" / "x"));
    EXPECT_FALSE(fs::exists(dir / "abs"));
    EXPECT_FALSE(fs::exists(dir / "work" / "project.json.zarn"));
}

// Creating the sample also makes it the active project: the probe answers with a path under it
// although no open was sent.
TEST(LifecycleIpc, CreatesTheSampleProjectWhereItIsTold) {
    TempDir dir;
    const fs::path sample = dir / "sample";
    Script script;
    script.call("cmd_create_sampleproject", {{"path", sample.string()}})
        .answered()
        .call("cmd_probe_node_disk", probe_args("x"));
    auto run = run_ov_ipc(dir.path(), script.lines());
    auto reply = run.replies("cmd_create_sampleproject").at(0);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["name"], "Sample Project");
    // Counts direct entries only, with a default-constructed iterator as the end. A missing folder
    // makes directory_iterator throw, which fails the test too.
    auto count = [&](const char* folder) { return std::distance(fs::directory_iterator(sample / folder), {}); };
    EXPECT_EQ(count("AssetMetadata"), 12);
    EXPECT_EQ(count("nodes"), 10);
    EXPECT_EQ(run.replies("cmd_probe_node_disk").at(0)["ok"]["file_path"], (sample / "nodes" / "x.json").string());
}

// A folder that is not absolute would land wherever the backend runs: refused, naming the
// argument. The UI's "file://" form of an absolute folder is still taken.
TEST(LifecycleIpc, RefusesProjectFoldersThatAreNotAbsolute) {
    TempDir dir;
    // The backend is started in this empty folder, so a relative path that slipped through would
    // leave something here for the last check to find.
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    const fs::path sample = dir / "sample";
    Script script;
    // One call at a time, so the replies come in this order.
    for (const char* path : {"", "rel", "file://rel"})
        script.call("cmd_create_project", {{"path", path}, {"name", "novel"}}).answered();
    for (const std::string& path : {std::string("relsample"), std::string(), "file://" + sample.string()})
        script.call("cmd_create_sampleproject", {{"path", path}}).answered();
    auto run = run_ov_ipc(dir.path(), script.lines(), {}, cwd);
    auto creates = run.replies("cmd_create_project");
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_EQ(creates[0]["err"], "invalid path \"\": it must be an absolute path");
    EXPECT_EQ(creates[1]["err"], "invalid path \"rel\": it must be an absolute path");
    EXPECT_EQ(creates[2]["err"], "invalid path \"rel\": it must be an absolute path");
    auto samples = run.replies("cmd_create_sampleproject");
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0]["err"], "invalid path \"relsample\": it must be an absolute path");
    EXPECT_EQ(samples[1]["err"], "invalid path \"\": it must be an absolute path");
    EXPECT_EQ(samples[2]["ok"]["name"], "Sample Project") << samples[2].dump();
    EXPECT_TRUE(fs::exists(sample / "project.json.zarn"));
    EXPECT_TRUE(fs::is_empty(cwd));
}

// An open binds the broker, and every later save, to the folder: never one beside the
// backend's working folder, and never one whose lock another process holds. The lock's own
// texts refuse them.
TEST(LifecycleIpc, OpensOnlyAbsoluteFoldersNoOtherProcessHolds) {
    TempDir dir;
    const fs::path cwd = dir / "cwd";
    // Projects stand at both cwd/a and dir/a, so "a", "./a" and "../a" would all reach a real
    // project from the backend's working folder. A refusal thus comes from the path being relative
    // and not from a missing folder.
    write_project(cwd / "a");
    write_project(dir / "a");
    const fs::path held = dir / "held";
    write_project(held);
    const fs::path ours = dir / "ours";
    write_project(ours);
    // This test process plays the other instance. The variable has to live until the run is over,
    // as it owns the lock result.
    auto other_process = ::lock::ProjectLock::acquire(held);
    ASSERT_TRUE(other_process) << other_process.error();
    Script script;
    for (const char* path : {"a", "./a", "../a", "file://a", ""})
        script.call("cmd_open_project", {{"path", path}}).answered();
    script.call("cmd_open_project", {{"path", held.string()}})
        .answered()
        .call("cmd_open_project", {{"path", "file://" + held.string()}})
        .answered()
        .call("cmd_list_binds")
        .answered()
        .call("cmd_lock_project", {{"path", ours.string()}})
        .answered()
        .call("cmd_open_project", {{"path", ours.string()}})
        .answered();
    auto run = run_ov_ipc(dir.path(), script.lines(), {}, cwd);
    auto opens = run.replies("cmd_open_project");
    ASSERT_EQ(opens.size(), 8u) << run.stderr_text;
    const std::vector<std::string> relative = {"a", "./a", "../a", "a", ""};
    for (std::size_t i = 0; i < relative.size(); ++i)
        EXPECT_EQ(opens[i]["err"],
                  "Failed to create lock file: \"" + relative[i] + "\" is not an absolute project path")
            << opens[i].dump();
    // Only the start is compared, because the rest of the text after the colon is left open.
    for (std::size_t i : {5u, 6u}) {
        EXPECT_TRUE(opens[i].value("err", "").starts_with(
            "Failed to acquire lock (Project is likely open in another instance): "))
            << opens[i].dump();
    }
    EXPECT_EQ(run.replies("cmd_list_binds").at(0)["err"], "No active project path set") << "no refused open took";
    EXPECT_EQ(opens[7]["ok"]["name"], "猫") << "the process holding the lock opens its project";
}

TEST(LifecycleIpc, AnswersTheBrokersTextsWithoutAProject) {
    TempDir dir;
    Script script;
    // The rename needs no wait before the open: that open fails as well, so there is no active
    // path whichever is handled first.
    script.call("cmd_rename_project", {{"newName", "x"}})
        .call("cmd_open_project", {{"path", (dir / "none").string()}})
        .answered()
        .call("cmd_probe_node_disk", probe_args("x"));
    auto run = run_ov_ipc(dir.path(), script.lines());
    EXPECT_EQ(run.replies("cmd_rename_project").at(0)["err"], "No active project path set");
    EXPECT_EQ(run.replies("cmd_open_project").at(0)["err"],
              "Settings file \"" + (dir / "none" / "project.json.zarn").string() + "\" not found");
    // The failed open left no path behind. The probe's text differs from the rename's, which ends
    // in "path set".
    EXPECT_EQ(run.replies("cmd_probe_node_disk").at(0)["err"], "No active project path");
}

}  // namespace
