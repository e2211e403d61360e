// Deletions, payload writes and backups stop rather than guess: a folder that cannot be read,
// a link out of the project or a crafted record path must never cost a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "assets/records.hpp"
#include "assets/sources.hpp"
#include "migration/migrate.hpp"
#include "scan/scan.hpp"
#include "sitter/local_asset_sitter.hpp"
#include "support/child_process.hpp"
#include "support/project_folder.hpp"
#include "types/asset.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ChildLimits;
using test_support::image_record;
using test_support::ProjectFolder;
using test_support::run_in_child;
using types::AssetMetadata;

// Twenty payloads, each named by its record; the first record sits in a subfolder.
struct TwentyPayloads {
    ProjectFolder project;
    // The paths project.write returned, in order of i. surviving() counts those that still exist,
    // so 20 means that no payload was deleted.
    std::vector<fs::path> payloads;

    // Writes p0.png to p19.png into "resources" and one record for each, so no payload is unused
    // as long as every record can be read.
    TwentyPayloads() {
        for (int i = 0; i < 20; ++i) {
            // The id serves as both the record's id and its file name, so the twenty records
            // cannot overwrite one another.
            const std::string id = util::new_uuid_v7_text(), name = "p" + std::to_string(i) + ".png";
            payloads.push_back(project.write("resources/" + name, "png"));
            // Record 0 goes to AssetMetadata/chapter1/<id>.json, the other nineteen straight into
            // AssetMetadata. Locking chapter1 therefore hides exactly one record: a cleanup that
            // skipped the folder would take p0.png for unused and leave 19 survivors.
            project.write(std::string("AssetMetadata/") + (i == 0 ? "chapter1/" : "") + id + ".json",
                          image_record(id, "resources/" + name).to_json());
        }
    }
    int surviving() const {
        return static_cast<int>(std::count_if(payloads.begin(), payloads.end(), [](auto& p) { return fs::exists(p); }));
    }
};

// The child's answer: 0 refused naming `folder`, 1 succeeded, 2 refused without naming it.
int refused_naming(const Result<std::uint32_t>& result, const std::string& folder) {
    // Success is tested first because error() may only be asked of a failed result.
    if (result) return 1;
    // A substring match: the refusal may hold the full path and other words around the folder.
    return result.error().find(folder) != std::string::npos ? 0 : 2;
}

// Each case makes one folder unreadable, or takes away the descriptors needed to read any, and
// then runs the cleanup in a child. The child hands back only a number, so the files themselves
// are checked in the parent afterwards.
TEST(CleanupFailsClosed, AnUnreadRecordFolderStopsItBeforeAnyDeletion) {
    struct Case {
        const char* name;
        // Empty when the case locks nothing and relies on the descriptor limit instead.
        std::string locked;  // made unlistable, relative to the project
        std::optional<int> spare_descriptors;
        // Text the refusal must contain. With no descriptor left it is the record folder, so that
        // is where the reading is expected to fail first.
        std::string named;
    };
    const std::vector<Case> cases = {
        {"a record subfolder", "AssetMetadata/chapter1", std::nullopt, "AssetMetadata/chapter1"},
        {"the record folder", "AssetMetadata", std::nullopt, "AssetMetadata"},
        {"no descriptor left", "", 0, "AssetMetadata"},
        {"a resources subfolder", "resources/chapter1", std::nullopt, "resources/chapter1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a locked folder or a lost file in one case cannot affect
        // the next.
        TwentyPayloads fixture;
        const fs::path project = fixture.project.path();
        // No record names this file, so a cleanup that got as far as deleting would take it even
        // with every record read. Its survival shows that the refusal came before the first
        // deletion, not just before the deletion of a named payload.
        fixture.project.write("resources/stray.txt", "nobody names me");
        // Also creates resources/chapter1, the folder the last case locks; the fixture's own
        // payloads lie directly in "resources".
        fixture.project.write("resources/chapter1/unseen.txt", "nobody names me either");
        ChildLimits limits{project.parent_path(), c.spare_descriptors};
        const int answer = run_in_child(limits, [&] {
            // The empty name must be skipped, since project / "" is the project folder itself and
            // would be locked whole. The answer 3 lies outside the 0 to 2 of refused_naming, so a
            // failed setup is not mistaken for an answer of the cleanup.
            if (!c.locked.empty() && ::chmod((project / c.locked).c_str(), 0) != 0) return 3;
            return refused_naming(scan::cleanup_unused_resources(project), c.named);
        });
        ::chmod((project / c.locked).c_str(), 0755);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(fixture.surviving(), 20);
        EXPECT_TRUE(fs::exists(project / "resources/stray.txt"));
    }
}

// No record names keep.txt, so a cleanup that followed the link would count it as an unused
// resource and delete a file outside the project.
TEST(CleanupFailsClosed, AResourcesLinkOutOfTheProjectIsRefused) {
    ProjectFolder project;
    const fs::path victim = project.write_outside("elsewhere/keep.txt", "not the project's");
    // The real folder has to go first: create_directory_symlink throws when the name is already
    // taken.
    fs::remove_all(project.path() / "resources");
    fs::create_directory_symlink(victim.parent_path(), project.path() / "resources");
    auto result = scan::cleanup_unused_resources(project.path());
    // Stops the test on success, because the next line reads error(), which a successful result
    // does not have.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("symbolic link"), std::string::npos) << result.error();
    EXPECT_TRUE(fs::exists(victim));
}

// Locks the folder that holds the fixture's first record. A report made without it would rest on
// nineteen records of twenty, so the scan has to fail and name the folder.
TEST(CleanupFailsClosed, ScanRefusesAnIncompleteReport) {
    TwentyPayloads fixture;
    const fs::path project = fixture.project.path();
    // The child's answers follow refused_naming: 0 refused with the folder named, 1 a report came
    // back, 2 refused without the name, and 3 for a chmod that failed.
    const int answer = run_in_child({project.parent_path(), std::nullopt}, [&] {
        if (::chmod((project / "AssetMetadata/chapter1").c_str(), 0) != 0) return 3;
        auto report = scan::scan_project_consistency(project);
        if (report) return 1;
        return report.error().find("chapter1") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(answer, 0);
}

// A trashed record names a file that is no payload: it stays, and so does the record.
TEST(EmptyTrashConfined, ReachesOnlyResourcesAndNodes) {
    struct Case {
        const char* name;
        // Empty stands for the victim's absolute path, which is known only once the case has its
        // project folder.
        std::string stored;  // the record's path
        std::string victim;  // what it reaches, relative to the project folder's parent
    };
    // Each path reaches an existing file by another way. For example,
    // "resources/../../outside/victim.txt" climbs from resources to the project, then to its
    // parent, and goes down into outside. The one through resources/out has no ".." at all, so
    // folding the dots does not reveal it.
    const std::vector<Case> cases = {
        {"through a sibling folder", "./binds/../project.json.zarn", "project/project.json.zarn"},
        {"a bind file", "binds/main.json", "project/binds/main.json"},
        {"out of resources", "resources/../../outside/victim.txt", "outside/victim.txt"},
        {"through a link in resources", "resources/out/victim.txt", "outside/victim.txt"},
        {"absolute outside", "", "outside/victim.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        project.write("project.json.zarn", "{}");
        project.write("binds/main.json", "{}");
        project.write_outside("victim.txt", "keep me");
        // Makes "resources/out/victim.txt" lead to outside/victim.txt although the path begins
        // with "resources/".
        fs::create_directory_symlink(project.outside(), project.path() / "resources/out");
        const fs::path victim = project.path().parent_path() / c.victim;
        AssetMetadata trashed = image_record(util::new_uuid_v7_text(), c.stored.empty() ? victim.string() : c.stored);
        // Must be set before put_record writes the record, as the emptying reads it back from the
        // project.
        trashed.is_trashed = true;
        const fs::path file = project.put_record(trashed);

        auto result = assets::empty_trash(project.path());
        // The crafted record makes the whole emptying fail; it is not passed over in silence.
        EXPECT_FALSE(result);
        EXPECT_TRUE(fs::exists(victim));
        EXPECT_TRUE(fs::exists(file));
    }
}

// A live record the census could not read may show the very payload a trashed record names.
TEST(EmptyTrashFailsClosed, AnUnreadRecordFolderStopsItBeforeAnyDeletion) {
    struct Case {
        const char* name;
        std::string live_folder;  // holds the live record, relative to the project
        bool locked;              // made unlistable
        // Set only where the limit itself is under test; the locked case leaves it out.
        std::optional<int> spare_descriptors;
        std::string named;
    };
    std::string deep = "AssetMetadata";
    // Sixteen folders below AssetMetadata make a chain of seventeen. A walk that keeps one
    // descriptor open for each level cannot reach the record at the bottom with 8 to spare.
    for (int i = 0; i < 16; ++i) deep += "/deeper";
    // "AssetMetadata/deeper" begins the path of every level of the deep chain, so the refusal may
    // name whichever level could not be opened.
    const std::vector<Case> cases = {
        {"a record subfolder of another user", "AssetMetadata/sub", true, std::nullopt, "AssetMetadata/sub"},
        {"too few descriptors for a deep folder", deep, false, 8, "AssetMetadata/deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        const fs::path payload = project.write("resources/shared.png", "png");
        // The trashed record and the live one below name the same file. Without the live record
        // the payload looks free to delete, which is the mistake this test guards against.
        AssetMetadata trashed = image_record(util::new_uuid_v7_text(), "resources/shared.png");
        trashed.is_trashed = true;
        const fs::path trashed_file = project.put_record(trashed);
        const std::string live = util::new_uuid_v7_text();
        // Written by hand, not with put_record, because the record has to lie in the case's own
        // folder.
        project.write(c.live_folder + "/" + live + ".json", image_record(live, "resources/shared.png").to_json());

        const fs::path locked = project.path() / c.live_folder;
        const int answer = run_in_child({project.path().parent_path(), c.spare_descriptors}, [&] {
            if (c.locked && ::chmod(locked.c_str(), 0) != 0) return 3;
            auto emptied = assets::empty_trash(project.path());
            if (emptied) return 1;
            return emptied.error().find(c.named) != std::string::npos ? 0 : 2;
        });
        ::chmod(locked.c_str(), 0755);
        // The mode is already back to 0755 here, so skipping leaves no locked folder behind. The
        // skip ends the whole test, including the cases still to come.
        if (answer == 125) GTEST_SKIP() << "the user nobody cannot be used here";
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(fs::exists(payload));
        EXPECT_TRUE(fs::exists(trashed_file));
    }
}

// The two operations that move an asset's payload and may remove the one it leaves.
using Removal = std::function<Result<AssetMetadata>(const ProjectFolder&, const std::string& id)>;
// One table for the tests below, built on the first call and handed out by reference. The lambdas
// capture nothing and take the project as an argument, so each run works on the folder its test
// has just made.
const std::vector<std::pair<const char*, Removal>>& payload_removals() {
    static const std::vector<std::pair<const char*, Removal>> removals = {
        {"reconnect",
         [](const ProjectFolder& project, const std::string& id) {
             // The new picture really exists, so the reconnect has a valid target and a refusal
             // must come from the stored path. The final true asks for the previous file to be
             // removed.
             const fs::path photo = project.write_outside("photo.png", "new");
             return assets::reconnect_asset(project.path(), id, photo.string(), true);
         }},
        {"externalize",
         [](const ProjectFolder& project, const std::string& id) {
             // The final true asks for the original to be removed once the copy is at its target
             // outside the project.
             return assets::externalize_asset(project.path(), id, (project.outside() / "export/x.png").string(), true);
         }},
    };
    return removals;
}

// Reconnecting with the previous file removed and exporting with the original removed delete
// only a payload in "resources"; a refusal comes before the asset changes.
TEST(PayloadRemovalConfined, ReconnectAndExportReachOnlyResources) {
    const std::string chapter = util::new_uuid_v7_text();
    struct Case {
        const char* name;
        // Each begins with "resources/", so a check of the prefix alone would let it through;
        // "resources/../binds/main.json" folds to "binds/main.json".
        std::string stored;  // the record's path
        std::string victim;  // what it reaches, relative to the project
    };
    const std::vector<Case> cases = {
        {"up to the project file", "resources/../project.json.zarn", "project.json.zarn"},
        {"up to the main bind", "resources/../binds/main.json", "binds/main.json"},
        {"over into a chapter", "resources/../nodes/" + chapter + ".json", "nodes/" + chapter + ".json"},
    };
    // Two operations on three paths make six runs, each in a fresh project.
    for (const auto& [operation, remove] : payload_removals()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(operation) + ": " + c.name);
            ProjectFolder project;
            project.write("project.json.zarn", R"({"version": "0.1.0"})");
            project.write("binds/main.json", R"({"id":"main","name":"Draft"})");
            project.write("nodes/" + chapter + ".json", R"({"id":"chapter","content":{}})");
            const std::string id = util::new_uuid_v7_text();
            project.put_record(image_record(id, c.stored));
            // Contents are compared, not mere existence, so an overwritten victim is noticed as
            // well as a removed one.
            const std::string before = project.read(project.path() / c.victim);

            auto changed = remove(project, id);
            EXPECT_FALSE(changed);
            EXPECT_EQ(project.read(project.path() / c.victim), before);
            // The record still holds the crafted path: the refusal came before the record was
            // rewritten.
            EXPECT_EQ(assets::load_asset(project.path(), id)->path, c.stored);
        }
    }
}

// A payload that is a link is removed as the link: what it leads to, in the project or out of
// it, stays.
TEST(PayloadRemovalConfined, AMovedPayloadThatIsALinkLeavesWhatItLeadsTo) {
    // Its record is the target of the first case: a removal that followed the link would delete
    // that record and leave resources/b.png unnamed.
    const std::string other = util::new_uuid_v7_text();
    struct Case {
        const char* name;
        std::string target;  // where the link leads, relative to the project folder's parent
    };
    const std::vector<Case> cases = {
        {"to another asset's record", "project/AssetMetadata/" + other + ".json"},
        {"out of the project", "outside/victim.png"},
    };
    for (const auto& [operation, remove] : payload_removals()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(operation) + ": " + c.name);
            ProjectFolder project;
            project.write("resources/b.png", "b");
            project.put_record(image_record(other, "resources/b.png"));
            project.write_outside("victim.png", "keep me");
            const fs::path target = project.path().parent_path() / c.target;
            const fs::path link = project.path() / "resources/link.png";
            fs::create_symlink(target, link);
            const std::string id = util::new_uuid_v7_text();
            project.put_record(image_record(id, "resources/link.png"));
            const std::string before = project.read(target);

            auto changed = remove(project, id);
            // Unlike a path that climbs out of "resources", a link lying in it is an accepted
            // payload, so here the operation has to succeed.
            ASSERT_TRUE(changed) << changed.error();
            EXPECT_NE(changed->path, "resources/link.png");
            // symlink_status looks at the link itself. A call that follows links would answer for
            // the target, which is meant to stay.
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
            EXPECT_EQ(project.read(target), before);
        }
    }
}

// A NUL ends a path for the system but not for a comparison: a stored path holding one (or
// another control character) is refused before anything changes, and another record's file,
// which the path without it names, stays.
TEST(PayloadRemovalConfined, APathWithAControlCharacterIsRefused) {
    // A copy, so that adding the emptying of the trash does not change the table shared with the
    // other tests.
    std::vector<std::pair<const char*, Removal>> removals = payload_removals();
    removals.emplace_back("empty trash",
                          [](const ProjectFolder& project, const std::string& id) -> Result<AssetMetadata> {
                              // The emptying works on the whole project and takes no id. Its error
                              // is passed on in the type Removal asks for; the record returned on
                              // success only fills that type.
                              auto emptied = assets::empty_trash(project.path());
                              if (!emptied) return std::unexpected(emptied.error());
                              return image_record(id, "");
                          });
    for (const auto& [operation, remove] : removals) {
        // The lengths are given because a string built from a plain literal would end at the NUL
        // and come out empty.
        for (const std::string& tail : {std::string(1, '\0'), std::string("\0x", 2), std::string("\n")}) {
            SCOPED_TRACE(std::string(operation) + ": tail of " + std::to_string(tail.size()));
            ProjectFolder project;
            const fs::path live = project.write("resources/a.png", "shown");
            // A newline is legal in a file name, so this file can exist and the refusal cannot be
            // put down to a missing payload. A name with a NUL cannot be created.
            if (tail == "\n") project.write("resources/a.png\n", "odd");
            project.put_record(image_record(util::new_uuid_v7_text(), "resources/a.png"));
            const std::string id = util::new_uuid_v7_text();
            // With the tail "\0" the stored path has 16 characters and differs from the live
            // record's 15, so a comparison finds no other record naming it. A system call stops at
            // the NUL and would delete resources/a.png.
            AssetMetadata crafted = image_record(id, "resources/a.png" + tail);
            // The emptying acts on trashed records, the other two operations on a live one. The
            // name is made a string first, since comparing two char pointers would compare
            // addresses.
            crafted.is_trashed = std::string(operation) == "empty trash";
            const fs::path record_file = project.put_record(crafted);
            const std::string before = project.read(record_file);

            auto changed = remove(project, id);
            ASSERT_FALSE(changed);
            EXPECT_NE(changed.error().find("holds a control character"), std::string::npos) << changed.error();
            EXPECT_EQ(project.read(live), "shown");
            EXPECT_EQ(project.read(record_file), before);
        }
    }
}

TEST(SaveAssetDataConfined, WritesOnlyAPayloadPlaceInsideTheProject) {
    struct Case {
        const char* name;
        std::string source, stored;
        bool allowed;
    };
    // "../outside/notes.txt" climbs from the project to its parent and into outside. The folder
    // resources/new does not exist yet, so the allowed save there has to create it.
    const std::vector<Case> cases = {
        {"a payload in resources", "relative", "resources/notes.txt", true},
        {"a payload in a new resources subfolder", "relative", "resources/new/notes.txt", true},
        {"up and out", "relative", "../outside/notes.txt", false},
        {"the project file", "relative", "project.json.zarn", false},
        {"through a link in resources", "relative", "resources/out/notes.txt", false},
        {"an absolute payload", "absolute", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        fs::create_directory_symlink(project.outside(), project.path() / "resources/out");
        const std::string id = util::new_uuid_v7_text();
        const std::string stored = c.stored.empty() ? (project.outside() / "notes.txt").string() : c.stored;
        project.put_record(image_record(id, stored, c.source));
        sitter::LocalAssetSitter sitter(std::make_shared<const sitter::ProjectPathSlot>(project.path()));

        auto saved = sitter.save_asset_data(id, {'n', 'e', 'w'});
        EXPECT_EQ(saved.has_value(), c.allowed) << (saved ? "" : saved.error());
        // Three of the refused paths lead to this one file: up and out, through the link, and the
        // absolute one.
        EXPECT_FALSE(fs::exists(project.outside() / "notes.txt"));
        // The test never writes a project file, so one found here would have come from the save.
        EXPECT_FALSE(fs::exists(project.path() / "project.json.zarn"));
        if (c.allowed) {
            // Only reached by the allowed cases, whose stored paths are relative to the project
            // and not empty.
            EXPECT_EQ(project.read(project.path() / c.stored), "new");
        }
    }
}

TEST(MigrationBackup, IsCompleteOrTheMigrationFailsBeforeChangingAnything) {
    ProjectFolder project;
    project.write("project.json.zarn", R"({"version": "0.0.9"})");
    project.write("resources/chapter1/a.png", "png");
    const fs::path backups = project.path().parent_path() / "project.bak";
    const int answer = run_in_child({project.path().parent_path(), std::nullopt}, [&] {
        // The copy cannot read this folder, so a complete backup is impossible and the run has to
        // fail naming it.
        if (::chmod((project.path() / "resources/chapter1").c_str(), 0) != 0) return 3;
        auto result = migration::migrate::run_migration(project.path(), false, false);
        if (result) return 1;
        return result.error().find("resources/chapter1") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(answer, 0);
    // Existence comes first because is_empty throws on a missing folder. Either no backup folder
    // was made or nothing was left in it.
    EXPECT_TRUE(!fs::exists(backups) || fs::is_empty(backups));
}

// The folder name a backup made at `when` takes.
std::string backup_stamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // The stamp takes 15 characters, eight digits, an underscore and six digits, plus the closing
    // NUL.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

TEST(MigrationBackup, WhatAnInterruptedRunLeftIsNeverTakenForABackup) {
    ProjectFolder project;
    project.write("project.json.zarn", R"({"version": "0.0.9"})");
    project.write("resources/chapter1/a.png", "png");
    const fs::path backups = project.path().parent_path() / "project.bak";
    // Under every stamp the runs below may take, a copy that stopped after its first file.
    const std::time_t now = std::time(nullptr);
    // Covers now, now + 1 and now + 2, so a run that starts a little later still meets a leftover
    // under its own stamp. Each leftover holds the project file but no resources.
    for (int second = 0; second < 3; ++second)
        test_support::write_file(backups / backup_stamp(now + second) / "project.json.zarn", R"({"version": "0.0.9"})");

    auto first = migration::migrate::run_migration(project.path(), false, false);
    ASSERT_TRUE(first) << first.error();
    // The leftovers lack a.png, so reading it proves that the path returned is a whole copy and
    // not one of them.
    EXPECT_EQ(project.read(fs::path(*first->backup_path) / "resources/chapter1/a.png"), "png");
    // A whole backup of the same second is reused as it stands.
    auto second = migration::migrate::run_migration(project.path(), false, false);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(project.read(fs::path(*second->backup_path) / "resources/chapter1/a.png"), "png");
    // Compares just the 15 characters of the stamp, so a name with something added after it still
    // counts as the same second.
    const auto stamp_of = [](const std::string& path) { return fs::path(path).filename().string().substr(0, 15); };
    // The clock may tick between the two runs; reuse is expected only when both fell within one
    // second.
    if (stamp_of(*first->backup_path) == stamp_of(*second->backup_path)) {
        EXPECT_EQ(second->backup_path, first->backup_path);
    }
}

TEST(MigrationBackup, LeavesOutWhatAnInterruptedWriteLeftBehind) {
    ProjectFolder project;
    project.write("project.json.zarn", R"({"version": "0.0.9"})");
    project.write("nodes/.n1.json.0123456789ab.tmp", "torn");
    // Hidden too, but without the .tmp ending: leaving out every name that begins with a dot would
    // lose this file from the backup.
    project.write("nodes/.hidden-but-ours.json", "kept");
    auto result = migration::migrate::run_migration(project.path(), false, false);
    ASSERT_TRUE(result) << result.error();
    const fs::path backup = *result->backup_path;
    EXPECT_TRUE(fs::exists(backup / "project.json.zarn"));
    EXPECT_TRUE(fs::exists(backup / "nodes/.hidden-but-ours.json"));
    EXPECT_FALSE(fs::exists(backup / "nodes/.n1.json.0123456789ab.tmp"));
}

}  // namespace
