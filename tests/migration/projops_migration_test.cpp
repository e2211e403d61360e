/*
 * Checks how a project folder is brought up to the app's version: reading the version text,
 * comparing it with the supported one, backing the folder up and reporting the outcome. Most tests
 * write a small project into a temporary folder, call run_migration and compare the exact result
 * text, the JSON or the files left on disk. The runs here perform no migration steps, so the
 * listing of steps is checked on a result built by hand. Error texts are compared literally, so
 * rewording one in the product breaks these tests.
 */
#include "migration/detect.hpp"
#include "migration/migrate.hpp"
#include "migration/versions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "json/value.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using migration::MigrationResult;
using migration::migrate::run_migration;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Only the version varies between the projects. It is pasted into the JSON unescaped, so it must
// not contain quotes or backslashes.
std::string metadata_with_version(const std::string& version) {
    return "{\n  \"id\": \"x\",\n  \"software\": \"ostrel-novelist\",\n  \"version\": \"" + version +
           "\",\n  \"name\": \"n\",\n  \"created_at\": \"a\",\n  \"updated_at\": \"b\"\n}";
}

std::string render(const MigrationResult& result) {
    std::ostringstream out;
    result.render_text(out);
    return out.str();
}

// Every entry below `root` as "relative path: kind[: content or link target]".
std::vector<std::string> migrated_tree(const fs::path& root) {
    // One sorted list stands for a whole tree, so comparing two lists compares names, kinds,
    // contents and link targets at once. Permissions are not part of it and need their own check.
    std::vector<std::string> entries;
    // By default this iterator does not descend into links to folders, so such a link gives a
    // single line and cannot cause a loop.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = it->path().lexically_relative(root).string();
        // Must come before the folder test: is_directory follows links, so a link to a folder
        // would otherwise be listed as a folder.
        if (it->is_symlink()) {
            line += ": link -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            line += ": dir";
        } else {
            line += ": file " + read_file(it->path());
        }
        entries.push_back(line);
    }
    // The iteration order is unspecified, so two equal trees could compare as different without
    // the sort.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST(MigrationVersions, NumericComponents) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> numbers;
    };
    // The text is split at dots, and a part that is not entirely a number fitting 32 bits is
    // dropped, not reported. "1.2.3-beta" loses "3-beta" and gives {1, 2}; "-1.2" gives {2};
    // 4294967296 is one above the largest 32-bit value and is dropped. A leading plus sign is
    // accepted, and the empty part in "1..2" vanishes.
    const std::vector<Case> cases = {
        {"0.1.0", {0, 1, 0}},
        {"1.2.3-beta", {1, 2}},
        {"V2.0", {0}},
        {"+1.+2", {1, 2}},
        {"-1.2", {2}},
        {"4294967295.4294967296", {4294967295u}},
        {"", {}},
        {"1..2", {1, 2}},
        {"abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(migration::versions::version_components(c.text), c.numbers) << c.text;
}

// The plan repeats the given text as both source and target, whether it is older, newer, empty or
// not a version at all.
TEST(MigrationVersions, PlanIsAlwaysEmpty) {
    for (std::string version : {"0.0.9", "9.9.9", "", "garbage"}) {
        auto plan = migration::versions::build_migration_plan(version);
        EXPECT_EQ(plan.from_version, version);
        EXPECT_EQ(plan.to_version, version);
        EXPECT_TRUE(plan.changes.empty());
        EXPECT_FALSE(plan.requires_confirmation);
    }
    EXPECT_EQ(migration::versions::build_migration_plan("0.0.9").to_value().dump(),
              R"({"from_version":"0.0.9","to_version":"0.0.9","changes":[],"requires_confirmation":false})");
}

TEST(DetectVersion, ReadsTheVersionTextAndNothingElse) {
    TempDir dir;
    // The spaces inside the quotes must come back unchanged: the version text is not trimmed.
    write_file(dir.path() / "project.json.zarn", R"({"version": " 0.1.0 "})");
    EXPECT_EQ(migration::detect_version(dir.path()), " 0.1.0 ");

    struct Case {
        std::string text;
        std::string error;
    };
    // A number, a missing key and a root that is not an object share one message, so callers
    // cannot tell these cases apart.
    const std::vector<Case> failures = {
        {R"({"version": 2})", "version field not found or not a string"},
        {R"({"name": "x"})", "version field not found or not a string"},
        {R"(["0.1.0"])", "version field not found or not a string"},
    };
    for (const auto& c : failures) {
        write_file(dir.path() / "project.json.zarn", c.text);
        EXPECT_EQ(migration::detect_version(dir.path()).error(), c.error) << c.text;
    }
    write_file(dir.path() / "project.json.zarn", "{");
    // Only the start is compared, since the rest is detail from the JSON parser.
    EXPECT_TRUE(migration::detect_version(dir.path()).error().starts_with("Invalid JSON: "));
    fs::remove(dir.path() / "project.json.zarn");
    EXPECT_EQ(migration::detect_version(dir.path()).error(),
              "Cannot read project.json.zarn: No such file or directory (os error 2)");
}

TEST(RunMigration, RefusesNewerProjectsEvenInDryRuns) {
    TempDir dir;
    // All are above 0.1.0 in the first or second number. The short forms count too: "7" has a
    // single component and is still refused.
    const std::vector<std::string> newer = {"0.2.0", "1.0.0", "1.0", "7"};
    for (const auto& version : newer) {
        write_file(dir.path() / "project.json.zarn", metadata_with_version(version));
        for (bool dry : {false, true}) {
            auto result = run_migration(dir.path(), dry, false);
            ASSERT_FALSE(result.has_value()) << version;
            EXPECT_EQ(result.error(),
                      "Project version " + version + " is newer than the app supports (0.1.0). Please update the app.");
        }
    }
    // None of these is refused. "0.1.5" passes although its third number is above the app's, so a
    // higher third number alone does not make a project too new. By the component rule tested
    // above, "V2.0" reads as {0} and "abc" as no numbers at all.
    const std::vector<std::string> older = {"0.1.5", "0.1", "0.1.0.1", "abc", "V2.0", "0.0.9"};
    for (const auto& version : older) {
        write_file(dir.path() / "project.json.zarn", metadata_with_version(version));
        // Run dry because the project here is the temporary folder itself: a real backup would be
        // placed beside that folder, outside it.
        auto result = run_migration(dir.path(), true, false);
        ASSERT_TRUE(result.has_value()) << version;
        EXPECT_EQ(result->from_version, version);
        // The target is the app's version in every case, even for "0.1.5".
        EXPECT_EQ(result->to_version, "0.1.0");
    }
}

TEST(RunMigration, CurrentProjectNeedsNothing) {
    TempDir dir;
    // The project sits one level down, so that a backup folder beside it would still fall inside
    // the temporary folder and be seen.
    fs::create_directories(dir.path() / "novel");
    write_file(dir.path() / "novel" / "project.json.zarn", metadata_with_version("0.1.0"));
    auto result = run_migration(dir.path() / "novel", false, false);
    ASSERT_TRUE(result.has_value());
    // Neither the dry run nor the backup switch is set, so it is the matching version alone that
    // prevents the copy.
    EXPECT_EQ(result->backup_path, std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "novel.bak"));
    EXPECT_EQ(render(*result), "No migration needed. Project is already at version 0.1.0\n");
    EXPECT_EQ(result->to_value().dump(),
              R"({"from_version":"0.1.0","to_version":"0.1.0","steps":[],"backup_path":null,"dry_run":false})");
}

TEST(RunMigration, BackupCopiesTheWholeProjectBesideItAndChangesNothing) {
    TempDir dir;
    fs::path project = dir.path() / "novel";
    // The project holds what a copy can easily lose: nested files, an empty folder, a link and a
    // restricted file mode.
    write_file(project / "project.json.zarn", metadata_with_version("0.0.9"));
    write_file(project / "binds" / "b.json", "{}");
    write_file(project / "resources" / "deep" / "a.png", "png");
    fs::create_directories(project / "nodes");
    // The target is relative, so the copied link resolves to the backup's own binds/b.json and
    // does not lead back into the project.
    fs::create_symlink("binds/b.json", project / "link.json");
    ::chmod((project / "resources" / "deep" / "a.png").c_str(), 0600);

    auto result = run_migration(project, false, false);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->backup_path.has_value());
    fs::path backup = *result->backup_path;
    EXPECT_EQ(backup.parent_path(), dir.path() / "novel.bak");
    // Eight digits, an underscore and six digits make 15 characters.
    EXPECT_EQ(backup.filename().string().size(), 15u);  // YYYYmmdd_HHMMSS
    EXPECT_EQ(migrated_tree(backup), migrated_tree(project));
    EXPECT_TRUE(fs::is_symlink(backup / "link.json"));
    // The mode 0600 set above must survive the copy, or a private file would become readable to
    // others in the backup.
    EXPECT_EQ(fs::status(backup / "resources" / "deep" / "a.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The project still carries its old version after a successful run: the result names 0.1.0 as
    // the target, but no steps ran and the metadata was not rewritten.
    EXPECT_EQ(migration::detect_version(project), "0.0.9");
    EXPECT_EQ(result->from_version, "0.0.9");
    EXPECT_TRUE(result->steps.empty());
    EXPECT_EQ(render(*result), "Migration from 0.0.9 to 0.1.0:\nBackup created at: " + backup.string() + "\n");

    // A second run in the same second finds the folder and copies nothing.
    write_file(project / "later.txt", "x");
    auto again = run_migration(project, false, false);
    ASSERT_TRUE(again.has_value());
    // The clock may pass into the next second between the two runs. The second backup then has
    // another name and rightly contains the new file, so the check applies only when both paths
    // are equal.
    if (again->backup_path == result->backup_path) {
        EXPECT_FALSE(fs::exists(backup / "later.txt"));
    }
}

TEST(RunMigration, DryRunAndNoBackupCopyNothing) {
    TempDir dir;
    fs::path project = dir.path() / "novel";
    write_file(project / "project.json.zarn", metadata_with_version("0.0.9"));
    // The second argument asks for a dry run and the third, used below, for no backup.
    auto dry = run_migration(project, true, false);
    ASSERT_TRUE(dry.has_value());
    EXPECT_EQ(render(*dry), "Migration from 0.0.9 to 0.1.0:\n(DRY RUN - No files were modified)\n");
    auto skipped = run_migration(project, false, true);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->backup_path, std::nullopt);
    // Checked after both runs, so neither may have created even the empty parent folder.
    EXPECT_FALSE(fs::exists(dir.path() / "novel.bak"));
}

TEST(RunMigration, BackupNeverLandsInsideTheProject) {
    TempDir dir;
    fs::path project = dir.path() / "novel";
    write_file(project / "project.json.zarn", metadata_with_version("0.0.9"));

    // A trailing "." still names the folder, so the backup goes beside it.
    auto dotted = run_migration(project / ".", false, false);
    ASSERT_TRUE(dotted.has_value()) << dotted.error();
    EXPECT_EQ(fs::path(*dotted->backup_path).parent_path(), dir.path() / "novel.bak");

    // A link inside the project that points back at it would put the backup inside.
    fs::create_directory_symlink(project, project / "self");
    // The backup of project/self would go to project/self.bak, which lies within the folder being
    // copied.
    auto looped = run_migration(project / "self", false, false);
    ASSERT_FALSE(looped.has_value());
    EXPECT_TRUE(looped.error().starts_with("Cannot place the backup inside the project folder: ")) << looped.error();
    // The refusal has to come before the folder is created, so nothing is left in the project.
    EXPECT_FALSE(fs::exists(project / "self.bak"));
}

// A backup that fills the disk says so (the copy's first failure, not a later one), and no
// partial copy stays behind.
TEST(RunMigration, ABackupOnAFullDiskAnswersThatTheDiskIsFull) {
    test_support::SmallTmpfs disk(std::size_t{1} << 20);
    // Where mounting is not possible the test is skipped and not failed, since the full disk
    // cannot be produced another way here.
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const fs::path project = disk / "novel";
    write_file(project / "project.json.zarn", metadata_with_version("0.0.9"));
    // The sizes are chosen so that the project fits but its copy does not: the disk holds 1024
    // KiB, one file takes 700 KiB, and two would need 1400 KiB.
    write_file(project / "resources" / "scan.png", std::string(std::size_t{700} << 10, 'x'));

    auto result = run_migration(project, false, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "The backup is incomplete, so nothing was migrated: No space left on device (os error 28)");
    // The parent folder remains, but the unfinished timestamped folder within it has been removed,
    // so it cannot be mistaken for a complete backup.
    EXPECT_TRUE(fs::is_empty(disk / "novel.bak"));
    EXPECT_EQ(migration::detect_version(project), "0.0.9");
}

TEST(MigrationResultText, StepsAreListed) {
    // The values are given by position: source, target, steps, backup path, dry run. Each step
    // holds its source, its target, whether it is breaking and the number of files modified, so
    // reordering these fields would change what this line means.
    MigrationResult result{"0.0.1", "0.1.0", {{"0.0.1", "0.0.5", true, 3}, {"0.0.5", "0.1.0", false, 0}}, "/b", true};
    // The dry-run note comes before the backup line and the steps come last. A step that modified
    // 0 files is still listed.
    EXPECT_EQ(render(result),
              "Migration from 0.0.1 to 0.1.0:\n(DRY RUN - No files were modified)\nBackup created at: /b\n"
              "  Step 0.0.1 -> 0.0.5: 3 files modified (Breaking: true)\n"
              "  Step 0.0.5 -> 0.1.0: 0 files modified (Breaking: false)\n");
    // The JSON has its own order, with the steps ahead of the backup path and the dry-run flag.
    // Comparing the dumped text checks that order as well as the values.
    EXPECT_EQ(
        result.to_value().dump(),
        R"({"from_version":"0.0.1","to_version":"0.1.0","steps":[{"from_version":"0.0.1","to_version":"0.0.5",)"
        R"("is_breaking":true,"files_modified":3},{"from_version":"0.0.5","to_version":"0.1.0","is_breaking":false,)"
        R"("files_modified":0}],"backup_path":"/b","dry_run":true})");
}
