// The maintenance subcommands new, project rename, titles rename and migrate,
// run through the real executable.
#include <gtest/gtest.h>

#include "init/init.hpp"
#include "lock/project_lock.hpp"
#include "support/cli_failure.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "types/asset.hpp"
#include "types/project_metadata.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using lock::ProjectLock;
using test_support::expect_text_failure;
using test_support::failure_json;
using test_support::read_file;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;
using types::AssetMetadata;
using types::ProjectMetadata;

namespace {

// Metadata that does not parse turns into a default-constructed record, so a damaged project file
// shows up as a wrong name in the calling test instead of an access to a missing value.
std::string project_name(const fs::path& project) {
    return ProjectMetadata::from_json(read_file(project / "project.json.zarn")).value_or(ProjectMetadata{}).name;
}

}  // namespace

// Folder a does not exist beforehand, so the command has to make the missing parent too. --path
// names the parent and --name the folder inside it: a plus b gives the target a/b.
TEST(CliNew, CreatesTheProjectInsidePath) {
    TempDir dir;
    std::string target = (dir.path() / "a" / "b").string();
    auto text = run_executable({"new", "--name", "b", "--path", (dir.path() / "a").string()});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Project created successfully at " + target + "\n");
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(project_name(target), "b");
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "resources"));

    // The --json flag stands before the subcommand here and the options are in their short form.
    // The name must come out as plain UTF-8, both in the envelope and as a folder name, not as
    // JSON escapes.
    auto json = run_executable({"--json", "new", "-n", "物語", "-p", dir.path().string()});
    std::string made = (dir.path() / "物語").string();
    EXPECT_EQ(json.out, "{\n  \"success\": true,\n  \"message\": \"Project created successfully at " + made +
                            "\",\n  \"data\": {\n    \"path\": \"" + made + "\"\n  },\n  \"error\": null\n}\n");
    EXPECT_EQ(project_name(made), "物語");
}

TEST(CliNew, RefusesAnExistingProjectWithoutPrefix) {
    TempDir dir;
    // The folder is p but the stored name is first, so a project written over it would be noticed:
    // its name would read p.
    ASSERT_TRUE(init::create_project(dir.path() / "p", "first").has_value());
    std::string error = "A project already exists at " + (dir.path() / "p").string() + " (it holds project.json.zarn)";
    expect_text_failure(run_executable({"new", "--name", "p", "--path", dir.path().string()}), error);
    EXPECT_EQ(run_executable({"new", "--name", "p", "--path", dir.path().string(), "--json"}).out, failure_json(error));
    EXPECT_EQ(project_name(dir.path() / "p"), "first");
}

TEST(CliProjectRename, RenamesWithoutTakingTheLock) {
    TempDir dir;
    ASSERT_TRUE(init::create_project(dir.path(), "old").has_value());
    auto held = ProjectLock::acquire(dir.path());  // as if the GUI had the project open
    ASSERT_TRUE(held.has_value());

    // The name mixes both quote kinds: the text output wraps it in single quotes without escaping,
    // while the stored JSON must bring it back unchanged.
    auto text = run_executable({"project", "rename", "--path", dir.path().string(), "--name", "it's \"new\""});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Project renamed to 'it's \"new\"'\n");
    EXPECT_EQ(project_name(dir.path()), "it's \"new\"");

    auto json = run_executable({"project", "--json", "rename", "-p", dir.path().string(), "-n", "次"});
    EXPECT_EQ(json.out,
              "{\n  \"success\": true,\n  \"message\": \"Project renamed to '次'\",\n  \"data\": {\n"
              "    \"Renamed\": {\n      \"path\": \"" +
                  dir.path().string() + "\",\n      \"new_name\": \"次\"\n    }\n  },\n  \"error\": null\n}\n");
}

TEST(CliProjectRename, AFolderWithoutAProjectFails) {
    TempDir dir;
    expect_text_failure(run_executable({"project", "rename", "--path", dir.path().string(), "--name", "x"}),
                        "Error renaming project: \"" + dir.path().string() + "\": project.json.zarn not found");
    // The expected text is given as it stands inside a JSON string, hence the path's quotes
    // already carry their backslashes.
    EXPECT_EQ(run_executable({"--json", "project", "rename", "--path", dir.path().string(), "--name", "x"}).out,
              failure_json("Error renaming project: \\\"" + dir.path().string() + "\\\": project.json.zarn not found"));
}

// Gives each test a project with one text asset titled Old. The tests change it through the
// executable and look at the result on disk, so the folder and the id are all they need from here.
class CliTitlesRename : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init::create_project(dir.path(), "p").has_value());
        AssetMetadata record;
        record.id = id;
        record.asset_type = "text";
        record.source = "managed";
        record.path = "nodes/" + id + ".json";
        record.title = "Old";
        record.created_at = record.updated_at = "2025-01-01T00:00:00+09:00";
        write_file(dir.path() / "AssetMetadata" / (id + ".json"), record.to_json());
    }
    // Reads the file anew on each call, so it sees what the child process wrote. A record that
    // does not parse falls back to a default one.
    std::string title() const {
        return AssetMetadata::from_json(read_file(dir.path() / "AssetMetadata" / (id + ".json")))
            .value_or(AssetMetadata{})
            .title;
    }
    TempDir dir;
    std::string id = util::new_uuid_v7_text();
};

TEST_F(CliTitlesRename, RenamesAndLeavesTheLockFileUnlocked) {
    auto text = run_executable({"titles", "rename", "--path", dir.path().string(), "--id", id, "--title", "第一章"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Node " + id + " renamed to '第一章'\n");
    EXPECT_EQ(title(), "第一章");
    // The command drops its lock without deleting the file, so the mere presence of .lock does not
    // mean the project is in use.
    EXPECT_TRUE(fs::exists(dir.path() / ".lock"));
    // This probe is a temporary: its lock ends with the statement, which leaves the next run free
    // to take it.
    EXPECT_TRUE(ProjectLock::acquire(dir.path()).has_value());

    auto json = run_executable({"titles", "rename", "-p", dir.path().string(), "-i", id, "-t", "T", "--json"});
    EXPECT_EQ(json.out, "{\n  \"success\": true,\n  \"message\": \"Node " + id +
                            " renamed to 'T'\",\n  \"data\": {\n"
                            "    \"Renamed\": {\n      \"id\": \"" +
                            id +
                            "\",\n      \"new_title\": \"T\"\n    }\n  },\n"
                            "  \"error\": null\n}\n");
}

TEST_F(CliTitlesRename, AnUnknownIdFailsAndStillGivesTheLockUp) {
    // Well formed, but no file in AssetMetadata carries this id, so the lookup fails after the
    // lock was taken.
    std::string missing = util::new_uuid_v7_text();
    expect_text_failure(
        run_executable({"titles", "rename", "--path", dir.path().string(), "--id", missing, "--title", "x"}),
        "Error renaming node: Asset meta for id " + missing + " not found");
    EXPECT_TRUE(fs::exists(dir.path() / ".lock"));
    EXPECT_TRUE(ProjectLock::acquire(dir.path()).has_value());
}

TEST_F(CliTitlesRename, AHeldProjectIsRefusedAndUnchanged) {
    auto held = ProjectLock::acquire(dir.path());
    ASSERT_TRUE(held.has_value());
    // The refusal names the project.
    auto error = [&](const std::string& quote) {
        // quote is a plain quote for the text output and an escaped one for the JSON envelope; the
        // rest is the same. Error 11 is EAGAIN on Linux: the command gives up instead of waiting
        // for the holder.
        return "Could not acquire project lock: " + quote + dir.path().string() + quote +
               ": Failed to acquire lock (Project is likely open in another instance): Resource temporarily "
               "unavailable (os error 11)";
    };
    expect_text_failure(run_executable({"titles", "rename", "--path", dir.path().string(), "--id", id, "--title", "x"}),
                        error("\""));
    EXPECT_EQ(
        run_executable({"--json", "titles", "rename", "--path", dir.path().string(), "--id", id, "--title", "x"}).out,
        failure_json(error("\\\"")));
    EXPECT_EQ(title(), "Old");
}

// A folder that is no project has no node to rename: refused as such, and no ".lock" is left.
TEST(CliTitlesRenameLock, AFolderThatIsNoProjectIsRefusedWithoutALockFile) {
    TempDir dir;
    expect_text_failure(
        run_executable({"titles", "rename", "--path", dir.path().string(), "--id", "x", "--title", "y"}),
        "\"" + dir.path().string() + "\" is not a project folder");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Unlike an existing folder without a project, an absent one is reported by the locking step, with
// the system's own error 2, ENOENT.
TEST(CliTitlesRenameLock, AFolderWhereNoLockFileCanBeMadeFails) {
    TempDir dir;
    expect_text_failure(
        run_executable({"titles", "rename", "--path", (dir.path() / "absent").string(), "--id", "x", "--title", "y"}),
        "Could not acquire project lock: \"" + (dir.path() / "absent").string() +
            "\": Failed to create lock file: No such file or directory (os error 2)");
}

TEST(CliMigrate, CurrentProjectInTextAndJson) {
    TempDir dir;
    // The project sits one level down because the backup folder is made next to it: p.bak then
    // also falls inside the temporary folder.
    ASSERT_TRUE(init::create_project(dir.path() / "p", "p").has_value());
    auto text = run_executable({"migrate", "--path", (dir.path() / "p").string()});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "No migration needed. Project is already at version 0.1.0\n");
    EXPECT_EQ(text.err, "");
    auto json = run_executable({"--json", "migrate", "-p", (dir.path() / "p").string()});
    // Text mode states the result as a sentence, whereas JSON leaves message null and puts the
    // versions into data. With equal versions there are no steps and no backup.
    EXPECT_EQ(json.out,
              "{\n  \"success\": true,\n  \"message\": null,\n  \"data\": {\n    \"from_version\": \"0.1.0\",\n"
              "    \"to_version\": \"0.1.0\",\n    \"steps\": [],\n    \"backup_path\": null,\n"
              "    \"dry_run\": false\n  },\n  \"error\": null\n}\n");
    EXPECT_FALSE(fs::exists(dir.path() / "p.bak"));
}

TEST(CliMigrate, OlderProjectWithBackupAndDryRun) {
    TempDir dir;
    fs::path project = dir.path() / "p";
    write_file(project / "project.json.zarn", R"({"version": "0.0.9"})");
    // The dry run comes first, while the file is still old: it reports the version change but must
    // leave no p.bak.
    auto dry = run_executable({"migrate", "--path", project.string(), "--dry-run"});
    EXPECT_EQ(dry.out, "Migration from 0.0.9 to 0.1.0:\n(DRY RUN - No files were modified)\n");
    EXPECT_FALSE(fs::exists(dir.path() / "p.bak"));

    auto json = run_executable({"migrate", "--path", project.string(), "--json"});
    // Fatal on failure, since the directory iterator below would throw on a missing folder.
    ASSERT_TRUE(fs::is_directory(dir.path() / "p.bak"));
    // The backup lies in a subfolder whose name the test does not know in advance, so it is looked
    // up and then used to build the expected backup_path.
    fs::path backup;
    for (const auto& entry : fs::directory_iterator(dir.path() / "p.bak"))
        if (entry.is_directory()) backup = entry.path();
    // The copy must hold the state from before the migration, old version included.
    EXPECT_EQ(read_file(backup / "project.json.zarn"), R"({"version": "0.0.9"})");
    EXPECT_EQ(json.out,
              "{\n  \"success\": true,\n  \"message\": null,\n  \"data\": {\n    \"from_version\": \"0.0.9\",\n"
              "    \"to_version\": \"0.1.0\",\n    \"steps\": [],\n    \"backup_path\": \"" +
                  backup.string() + "\",\n    \"dry_run\": false\n  },\n  \"error\": null\n}\n");
}

TEST(CliMigrate, Failures) {
    TempDir dir;
    // With quote as a plain or an escaped quote this gives the message for either output form. The
    // folder exists but is empty, so the project file is what cannot be read.
    const auto missing = [&](const std::string& quote) {
        return quote + dir.path().string() + quote +
               ": Cannot read project.json.zarn: No such file or directory (os error 2)";
    };
    expect_text_failure(run_executable({"migrate", "--path", dir.path().string()}), missing("\""));
    // The envelope holds the quotes escaped.
    EXPECT_EQ(run_executable({"--json", "migrate", "--path", dir.path().string()}).out, failure_json(missing("\\\"")));
    // A version of two parts is still compared: 1.0 is above 0.1.0 and is refused.
    write_file(dir.path() / "project.json.zarn", R"({"version": "1.0"})");
    expect_text_failure(run_executable({"migrate", "--path", dir.path().string(), "--no-backup"}),
                        "\"" + dir.path().string() +
                            "\": Project version 1.0 is newer than the app supports (0.1.0). Please update the app.");
}
