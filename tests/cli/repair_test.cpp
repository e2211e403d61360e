// `repair` through the real executable: targets, where the lock goes (and where it must
// not), and the report's printed forms.
#include <gtest/gtest.h>

#include "cli/subcommand_support.hpp"
#include "json/value.hpp"
#include "lock/project_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::expect_text_failure;
using cli_test::failure_json;
using lock::ProjectLock;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;

const std::string NO_TARGET = "Please specify a target to repair/check (project, node, nodes, settings, all).";
// Passes the node check with no issue, so the counts in the tests below come from what they add to
// it.
const std::string GOOD_NODE = R"({"id": "n", "format_version": 1, "content": {"type": "root", "data": []}})";

// Starts each test with a project that holds one valid node, good.json, for two checkable files in
// total with the project file.
class Repair : public ::testing::Test {
protected:
    void SetUp() override {
        cli_test::make_project(project_);
        write_file(good_, GOOD_NODE);
    }
    // No ".lock" anywhere under the test's folder.
    void expect_no_lock_file() const {
        // Walks the whole temporary folder, not only the project, so a lock file put beside a
        // loose node would be found too.
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            EXPECT_NE(entry.path().filename(), ".lock") << entry.path();
    }
    TempDir dir_;
    fs::path project_ = dir_ / "project";
    // Built from project_, which is built from dir_, so the three have to stay in this order.
    fs::path good_ = project_ / "nodes" / "good.json";
};

// Both runs start inside a real project. Even so, a missing target must not be taken to mean the
// current folder, and no lock may be made.
TEST_F(Repair, WithoutATargetNothingIsTouched) {
    expect_text_failure(run_executable({"repair"}, project_), NO_TARGET);
    EXPECT_EQ(run_executable({"repair", "--check", "--json"}, project_).out, failure_json(NO_TARGET));
    expect_no_lock_file();
}

// The whole text form: counts, then one line per file with its details under it.
TEST_F(Repair, AllReportsEveryFileInText) {
    write_file(project_ / "nodes" / "bad.json", "{\"type\": ");
    // Without the .json ending it is left out: the 3 files counted are the project file, good.json
    // and bad.json.
    write_file(project_ / "nodes" / "notes.txt", "not checked");
    const fs::path bad = project_ / "nodes" / "bad.json";
    auto run = run_executable({"repair", "all", project_.string()});
    EXPECT_EQ(run.err, "");
    const std::string header =
        "Repair/Check complete. Files checked: 3, Issues: 1, Fixed: 0\n"
        "Repair Report:\n"
        "  Total Files Checked: 3\n"
        "  Issues Found:        1\n"
        "  Files Fixed:         0\n"
        "\n"
        "  Details:\n"
        "    [OK] " +
        (project_ / "project.json.zarn").string() + "\n";
    // The project file is expected first, so it can be part of a fixed header; later lines are
    // searched for wherever they stand.
    ASSERT_TRUE(run.out.starts_with(header)) << run.out;
    // The two node files come in the order the folder lists them.
    const std::string good_lines = "    [OK] " + good_.string() + "\n";
    const std::string bad_lines =
        "    [ERROR] " + bad.string() + "\n      -> Invalid JSON: EOF while parsing a value at line 1 column 9\n";
    EXPECT_NE(run.out.find(good_lines), std::string::npos);
    EXPECT_NE(run.out.find(bad_lines), std::string::npos);
    // Since the header and both entries were found, equal length means that nothing else was
    // printed, in whichever order the two entries came.
    EXPECT_EQ(run.out.size(), header.size() + good_lines.size() + bad_lines.size()) << run.out;
    cli_test::expect_lock_file_left_unlocked(project_);
}

// What a kill -9 during empty trash or cleanup leaves (a trashed record whose payload went first,
// a payload no record names) is what the window's consistency scan lists: "all" reports it in
// the scan's words, and, as a check, makes nothing.
TEST_F(Repair, AllAlsoReportsWhatTheConsistencyScanFinds) {
    const std::string id = "0190a5c2-0000-7000-8000-000000000001";
    // A trashed record whose path, resources/gone.png, is never created: the scan lists it under
    // broken_assets with its id.
    write_file(project_ / "AssetMetadata" / (id + ".json"),
               R"({"id":")" + id +
                   R"(","asset_type":"image","source":"relative","path":"resources/gone.png",)"
                   R"("title":"Cover","kind":"blob","is_trashed":true,"created_at":"2025-01-01T00:00:00+09:00",)"
                   R"("updated_at":"2025-01-01T00:00:00+09:00"})");
    // The reverse case, a payload without a record, listed under unimported_files.
    write_file(project_ / "resources" / "left.png", "png");
    const auto before = cli_test::tree_of(project_);
    auto run = run_executable({"repair", "--check", "all", project_.string()});
    // The scan adds its 2 findings to the issues but nothing to the files checked, which stay at
    // the project file and good.json.
    EXPECT_TRUE(run.out.starts_with("Repair/Check complete. Files checked: 2, Issues: 2, Fixed: 0\n")) << run.out;
    // Findings of the scan stand under the project folder, not under the file they concern.
    const std::string shown = "    [ERROR] " + project_.string() + "\n      -> ";
    EXPECT_NE(run.out.find(shown + "broken_assets: " + id + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(shown + "unimported_files: resources/left.png\n"), std::string::npos) << run.out;
    auto after = cli_test::tree_of(project_);
    // Taking the lock makes this file, and it is the one difference from the snapshot that is
    // allowed.
    after.erase(".lock");
    EXPECT_EQ(after, before);
}

// Shows the whole envelope for a single node. A file without issues has null for its details
// rather than an empty list.
TEST_F(Repair, TheJsonFormCarriesTheReport) {
    auto run = run_executable({"repair", "node", good_.string(), "--json"});
    EXPECT_EQ(run.out,
              "{\n  \"success\": true,\n"
              "  \"message\": \"Repair/Check complete. Files checked: 1, Issues: 0, Fixed: 0\",\n"
              "  \"data\": {\n    \"total_files\": 1,\n    \"issues_found\": 0,\n    \"fixed_files\": 0,\n"
              "    \"results\": [\n      {\n        \"file\": \"" +
                  good_.string() +
                  "\",\n        \"status\": \"OK\",\n        \"details\": null\n      }\n    ]\n  },\n"
                  "  \"error\": null\n}\n");
}

// No file is checked for this target, but the run still takes the project's lock. With no results
// the text form ends after the three counts and has no Details heading.
TEST_F(Repair, SettingsTakesTheLockAndReportsNothing) {
    auto run = run_executable({"repair", "settings", project_.string()});
    EXPECT_EQ(run.out,
              "Repair/Check complete. Files checked: 0, Issues: 0, Fixed: 0\nRepair Report:\n"
              "  Total Files Checked: 0\n  Issues Found:        0\n  Files Fixed:         0\n");
    cli_test::expect_lock_file_left_unlocked(project_);
    auto json = json::Value::parse(run_executable({"--json", "repair", "settings", project_.string()}).out);
    EXPECT_EQ(json["data"].dump(), R"({"total_files":0,"issues_found":0,"fixed_files":0,"results":[]})");
}

// A folder that is no project is refused as the import refuses it, and no ".lock" is left there.
TEST_F(Repair, AFolderWithoutProjectFileIsRefusedUntouched) {
    const fs::path empty = dir_ / "empty";
    fs::create_directories(empty);
    // These three targets take a project folder as their path, so the same refusal must come from
    // each of them.
    for (const char* target : {"project", "settings", "all"}) {
        SCOPED_TRACE(target);
        expect_text_failure(run_executable({"repair", target, empty.string()}),
                            "\"" + empty.string() + "\" is not a project folder");
        // Zero entries, so not even the refused attempt left something in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(empty), {}), 0) << "no .lock";
    }
}

// A project without a nodes folder is not an error: the count drops to 1, the project file alone.
TEST_F(Repair, AllWithoutNodesFolderChecksOnlyTheMetadata) {
    fs::remove_all(project_ / "nodes");
    auto json = json::Value::parse(run_executable({"--json", "repair", "all", project_.string()}).out);
    EXPECT_EQ(json["data"]["total_files"], 1);
    EXPECT_EQ(json["data"]["results"][0]["file"], (project_ / "project.json.zarn").string());
}

// Without --check the output is the same, byte for byte, even with a broken node present, so a
// plain run repairs nothing and reports nothing as fixed.
TEST_F(Repair, CheckFlagChangesNothingAndNoFileIsWritten) {
    write_file(project_ / "nodes" / "bad.json", "[");
    const auto before = cli_test::tree_of(project_);
    auto plain = run_executable({"repair", "all", project_.string()});
    auto checked = run_executable({"repair", "--check", "all", project_.string()});
    EXPECT_EQ(plain.out, checked.out);
    auto after = cli_test::tree_of(project_);
    after.erase(".lock");
    EXPECT_EQ(after, before);
}

// PATH is the nodes folder, but the lock belongs one level up; a .lock inside nodes would not keep
// out an import, which locks the project itself.
TEST_F(Repair, NodesLocksTheProjectNotTheNodesFolder) {
    auto json = json::Value::parse(run_executable({"--json", "repair", "nodes", (project_ / "nodes").string()}).out);
    EXPECT_EQ(json["data"]["total_files"], 1);
    cli_test::expect_lock_file_left_unlocked(project_);
    EXPECT_FALSE(fs::exists(project_ / "nodes" / ".lock"));
}

// A link back up the tree is not followed: the walk ends and sees each file once.
TEST_F(Repair, NodesDoesNotFollowLinksIntoFolders) {
    // The first link would make a walk that followed it go round without end. The second leads
    // back to nodes itself and would show good.json twice.
    fs::create_directory_symlink(project_, project_ / "nodes" / "loop");
    fs::create_directory_symlink(project_ / "nodes", project_ / "nodes" / "again.json");
    auto json = json::Value::parse(run_executable({"--json", "repair", "nodes", (project_ / "nodes").string()}).out);
    ASSERT_TRUE(json["success"].get<bool>()) << json.dump();
    // good.json, and the link named like a JSON file, which reads as a folder.
    EXPECT_EQ(json["data"]["total_files"], 2);
    // The issue is again.json, which is counted by its name but cannot be read as a file; loop
    // lacks the ending and is passed over.
    EXPECT_EQ(json["data"]["issues_found"], 1);
}

// Where the project cannot be told from PATH, no lock is taken and no ".lock" is made.
TEST_F(Repair, NodeAndNodesOutsideAProjectMakeNoLockFile) {
    write_file(dir_ / "loose" / "nodes" / "a.json", GOOD_NODE);
    write_file(dir_ / "bare.json", GOOD_NODE);
    struct Case {
        std::vector<std::string> words;
        fs::path cwd;
    };
    // The first three lie outside a project. The last two do reach one through the working folder,
    // but the path as written names nothing above nodes, so they take no lock either.
    const Case cases[] = {
        {{"repair", "node", (dir_ / "loose" / "nodes" / "a.json").string()}, {}},
        {{"repair", "nodes", (dir_ / "loose" / "nodes").string()}, {}},
        {{"repair", "node", "bare.json"}, dir_.path()},
        {{"repair", "node", "nodes/good.json"}, project_},
        {{"repair", "nodes", "nodes"}, project_},
    };
    for (const auto& c : cases) {
        auto run = run_executable(c.words, c.cwd);
        // Every case reaches exactly one valid node, so one expected beginning fits them all.
        EXPECT_TRUE(run.out.starts_with("Repair/Check complete. Files checked: 1, Issues: 0")) << run.out << run.err;
    }
    // Runs once after the loop and so covers the five runs together.
    expect_no_lock_file();
}

TEST_F(Repair, AHeldProjectRefusesNodeAndNodes) {
    // Taken before the snapshot, so that .lock is already part of it.
    auto held = ProjectLock::acquire(project_);
    ASSERT_TRUE(held);
    const auto before = cli_test::tree_of(project_);
    // A path to a node, to the nodes folder or to the project must lead to the same lock, and so
    // to the same refusal.
    expect_text_failure(run_executable({"repair", "node", good_.string()}), cli_test::held_lock(project_));
    EXPECT_EQ(run_executable({"--json", "repair", "nodes", (project_ / "nodes").string()}).out,
              failure_json(cli_test::held_lock(project_, true)));
    expect_text_failure(run_executable({"repair", "all", project_.string()}), cli_test::held_lock(project_));
    EXPECT_EQ(cli_test::tree_of(project_), before);
    EXPECT_FALSE(fs::exists(project_ / "nodes" / ".lock"));
}

// `new` never writes into a folder that already holds a project.
TEST_F(Repair, NewIntoAnExistingProjectIsRefused) {
    const auto before = cli_test::tree_of(project_);
    // The name and the path together give exactly project_, the folder that SetUp filled.
    auto run = run_executable({"--json", "new", "--name", "project", "--path", dir_.path().string()});
    auto envelope = json::Value::parse(run.out);
    EXPECT_FALSE(envelope["success"].get<bool>());
    // The refusal alone is not enough; the existing files must also be unchanged, with no .lock
    // added.
    EXPECT_EQ(cli_test::tree_of(project_), before);
}

}  // namespace
