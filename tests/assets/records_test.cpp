/*
 * Exercises loading, saving and renaming asset records and emptying the trash, against real files
 * in a ProjectFolder that each test or table case builds for itself. A test lays down record
 * files, payloads and sometimes binds, calls the functions on the project path, then checks the
 * returned value or error and often what is left on disk. Loading, saving and the project scan
 * must agree on which file speaks for an id. Binds matter to emptying the trash, where a chapter
 * still shown must keep its node file and record.
 */
#include "assets/records.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>

#include "assets/sources.hpp"
#include "project_fixture.hpp"
#include "scan/scan.hpp"
#include "types/bind.hpp"

namespace {

using namespace assets_test;
using assets::empty_trash;
using assets::find_record;
using assets::load_asset;
using assets::load_assets;
using assets::persist_asset_metadata;
using assets::rename_asset;
using types::AssetMetadata;

TEST(AssetRecords, LoadAssetReadsTheRecordOrNamesTheMissingId) {
    ProjectFolder project;
    project.put_record(image_record(ID_A, "resources/a.png"));
    auto loaded = load_asset(project.path(), ID_A);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->path, "resources/a.png");

    EXPECT_EQ(load_asset(project.path(), ID_B).error(), "Asset metadata not found: " + ID_B);
    // Joined to the record folder as a path, this id would lead straight back to the record
    // written above, so the failure shows that an id containing path steps is refused.
    EXPECT_FALSE(load_asset(project.path(), "../AssetMetadata/" + ID_A));

    // The file exists but its JSON stops after the first key, so the error has to give a position
    // in the text rather than call the record missing.
    project.write("AssetMetadata/" + ID_C + ".json", "{\"id\": ");
    auto broken = load_asset(project.path(), ID_C);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find(" at line "), std::string::npos) << broken.error();
}

// A record's own file that is no regular file is named as such, not taken for a missing record.
TEST(AssetRecords, ARecordFileThatIsNoRegularFileIsNamedAsSuch) {
    ProjectFolder project;
    const fs::path file = project.path() / "AssetMetadata" / (ID_A + ".json");
    fs::create_directories(file.parent_path());
    const std::string refusal = "Cannot read \"AssetMetadata/" + ID_A + ".json\": not a regular file";
    // Opening a FIFO without a writer blocks, and /dev/zero never ends, so the kind of file has to
    // be checked before its content is read. If that check is lost, this test may hang instead of
    // failing.
    for (const bool fifo : {true, false}) {
        // Clears the FIFO before the second round creates the link under the same name; in the
        // first round there is nothing to remove, which is no error.
        fs::remove(file);
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", file);
        EXPECT_EQ(find_record(project.path(), ID_A).error(), refusal) << fifo;
        EXPECT_EQ(rename_asset(project.path(), ID_A, "題").error(), refusal) << fifo;
    }
    // With no file at all the message changes, and find_record words it differently from
    // load_asset.
    EXPECT_EQ(find_record(project.path(), ID_B).error(), "Asset " + ID_B + " not found");
}

TEST(AssetRecords, LoadAssetsKeysByTheFileUuidAndSkipsWhatIsNotARecord) {
    ProjectFolder project;
    AssetMetadata named_apart = image_record("stale-id", "resources/b.png");
    // The UUID in the file name becomes the key: this file is found under ID_B although the record
    // inside calls itself "stale-id".
    project.put_record(named_apart, "chapter-" + ID_B);
    project.put_record(image_record("plain", "resources/c.png"));
    project.write("AssetMetadata/broken.json", "{");
    project.write("AssetMetadata/upper.JSON", image_record(ID_C, "x").to_json());
    project.write("AssetMetadata/sub/" + ID_A + ".json", image_record(ID_A, "resources/a.png").to_json());
    project.write("nodes/" + ID_C + ".json", R"({"id": "x", "format_version": 1, "content": {"type": "root"}})");

    auto set = load_assets(project.path());
    ASSERT_TRUE(set) << set.error();
    // Three of the six files count. The broken one is skipped without failing the load, upper.JSON
    // does not have the lower-case extension, and the node file lies outside the record folder.
    ASSERT_EQ(set->size(), 3u);
    EXPECT_EQ(set->at(ID_B).id, "stale-id");  // the record keeps its own id
    EXPECT_EQ(set->at("plain").path, "resources/c.png");
    EXPECT_EQ(set->at(ID_A).path, "resources/a.png");  // found below a subfolder
}

TEST(AssetRecords, WithoutARecordFolderNothingIsFoundAndPersistFails) {
    ProjectFolder project;
    fs::remove_all(project.path() / "AssetMetadata");
    // A missing record folder reads as an empty set, both for loading and for emptying the trash.
    // Saving does not create the folder, so it fails with system error 2, no such file or
    // directory.
    EXPECT_TRUE(load_assets(project.path())->empty());
    EXPECT_TRUE(empty_trash(project.path())->empty());
    auto saved = persist_asset_metadata(project.path(), image_record(ID_A, "x"));
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("(os error 2)"), std::string::npos) << saved.error();
}

// Reading and writing must agree on the file when two files carry one id, whatever their
// modification times, or a saved change would be shadowed by the other file.
TEST(AssetRecords, ReadsAndWritesPickTheSameFileOfSeveral) {
    struct Case {
        const char* name;
        // Writing order sets the relative age of the files: the last stem is the newest, which
        // lets the first two cases swap ages and still expect the same winner.
        std::vector<std::string> stems;  // record files, written in this order
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"plain name wins over an older prefixed file", {"Cover-" + ID_A, ID_A}, ID_A},
        {"plain name wins over a newer prefixed file", {ID_A, "Cover-" + ID_A}, ID_A},
        {"without the plain name the smallest path wins", {"b-" + ID_A, "a-" + ID_A}, "a-" + ID_A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        for (const auto& stem : c.stems) {
            // Each file stores a path made from its own stem, so the path that comes back reveals
            // which file was read.
            AssetMetadata record = image_record(ID_A, "resources/" + stem + ".png");
            project.put_record(record, stem);
        }
        auto before = load_asset(project.path(), ID_A);
        ASSERT_TRUE(before);
        EXPECT_EQ(before->path, "resources/" + c.chosen + ".png");

        AssetMetadata changed = *before;
        changed.title = "Changed";
        ASSERT_TRUE(persist_asset_metadata(project.path(), changed));
        // The change must land in the file that was read. With "b-" and "a-" files that is the
        // "a-" one, and both readers must then return the new title.
        EXPECT_EQ(project.read(project.path() / "AssetMetadata" / (c.chosen + ".json")), changed.to_json());
        EXPECT_EQ(load_assets(project.path())->at(ID_A).title, "Changed");
        EXPECT_EQ(load_asset(project.path(), ID_A)->title, "Changed");
    }
}

TEST(AssetRecords, PersistWritesANewRecordUnderItsId) {
    ProjectFolder project;
    AssetMetadata record = image_record(ID_A, "resources/a.png");
    // A structured note with non-ASCII text is included so that the comparison below covers more
    // than plain string fields.
    record.note = json::Value{{"text", "メモ"}};
    ASSERT_TRUE(persist_asset_metadata(project.path(), record));
    EXPECT_EQ(project.read(project.path() / "AssetMetadata" / (ID_A + ".json")), record.to_json());
    // An id that would climb out of the record folder is refused rather than turned into a file
    // name.
    EXPECT_FALSE(persist_asset_metadata(project.path(), image_record("../escape", "x")));
}

TEST(EmptyTrash, DeletesTrashedRecordsAndTheirUnsharedPayloads) {
    ProjectFolder project;
    AssetMetadata trashed = image_record(ID_A, "resources/a.png");
    trashed.is_trashed = true;
    AssetMetadata kept = image_record(ID_B, "resources/b.png");
    // This payload lies outside the project and its source is "absolute": the record may go, but
    // the file has to stay. The same kind of path under "relative" is refused instead, as a later
    // test shows.
    AssetMetadata outside = image_record(ID_C, project.write_outside("c.png", "c").string(), "absolute");
    outside.is_trashed = true;
    project.put_record(trashed);
    project.put_record(kept);
    project.put_record(outside);
    for (const char* name : {"resources/a.png", "resources/b.png"}) project.write(name, "bytes");
    // A second, older copy of the trashed record must not bring it back.
    project.put_record(trashed, "copy-" + ID_A);

    auto ids = empty_trash(project.path());
    ASSERT_TRUE(ids) << ids.error();
    // ID_A is listed once although two files carried it, and ID_C is listed although its payload
    // was left alone.
    EXPECT_EQ(*ids, (std::vector<std::string>{ID_A, ID_C}));
    EXPECT_FALSE(fs::exists(project.path() / "resources/a.png"));
    EXPECT_TRUE(fs::exists(project.path() / "resources/b.png"));
    EXPECT_TRUE(fs::exists(project.outside() / "c.png"));  // outside the project: never deleted
    auto left = load_assets(project.path());
    // A size of one also proves that the prefixed copy is gone; left behind, it would be loaded
    // under ID_A again.
    ASSERT_EQ(left->size(), 1u);
    EXPECT_TRUE(left->contains(ID_B));
}

TEST(EmptyTrash, APayloadSharedUnderAnotherSpellingIsKept) {
    ProjectFolder project;
    AssetMetadata trashed = image_record(ID_A, "resources/shared.png");
    trashed.is_trashed = true;
    project.put_record(trashed);
    // The live record names the same file with a leading dot and a backslash. Paths have to be
    // brought to one form before they are compared, or the live record would lose its payload.
    project.put_record(image_record(ID_B, "./resources\\shared.png"));
    project.write("resources/shared.png", "bytes");
    ASSERT_TRUE(empty_trash(project.path()));
    EXPECT_TRUE(fs::exists(project.path() / "resources/shared.png"));
    // Sharing protects the payload only; the trashed record itself still goes.
    EXPECT_FALSE(fs::exists(project.path() / "AssetMetadata" / (ID_A + ".json")));
}

TEST(EmptyTrash, TwoTrashedSharersRemoveThePayloadOnce) {
    ProjectFolder project;
    for (const auto& id : {ID_A, ID_B}) {
        AssetMetadata record = image_record(id, "resources/shared.png");
        record.is_trashed = true;
        project.put_record(record);
    }
    project.write("resources/shared.png", "bytes");
    // With no live sharer the payload goes, and both records must be counted: the file being gone
    // already must not make the other record fail.
    EXPECT_EQ(empty_trash(project.path())->size(), 2u);
    EXPECT_FALSE(fs::exists(project.path() / "resources/shared.png"));
    EXPECT_TRUE(load_assets(project.path())->empty());
}

TEST(EmptyTrash, RefusesAPayloadOutsideTheProjectAndKeepsItsRecord) {
    ProjectFolder project;
    const fs::path victim = project.write_outside("victim.png", "keep me");
    // The source "relative" claims a path within the project while the stored path points outside
    // it, so the whole call fails instead of quietly leaving the file.
    AssetMetadata trashed = image_record(ID_A, victim.string(), "relative");
    trashed.is_trashed = true;
    const fs::path file = project.put_record(trashed);
    auto result = empty_trash(project.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Refusing to delete outside the project's resources/ and nodes/ folders: " + victim.string());
    EXPECT_TRUE(fs::exists(victim));
    // The record stays after the refusal, so the trashed entry is still there to be examined.
    EXPECT_TRUE(fs::exists(file));
}

TEST(EmptyTrash, AMissingPayloadOnlyRemovesTheRecord) {
    ProjectFolder project;
    AssetMetadata trashed = image_record(ID_A, "resources/gone.png");
    trashed.is_trashed = true;
    const fs::path file = project.put_record(trashed);
    // The payload was never written. Its absence is not an error, so a trashed record cannot get
    // stuck because its file is already gone.
    EXPECT_EQ(empty_trash(project.path())->size(), 1u);
    EXPECT_FALSE(fs::exists(file));
}

// A bind file showing one node, whose content is the node file of `asset_id`, or of the node's
// own id when it has no asset.
std::string bind_showing(const std::string& bind_id, const std::optional<std::string>& asset_id,
                         const std::string& node_id = "node-1") {
    // Only the text is built here. The caller picks the file name, which lets a case store a bind
    // whose id disagrees with its file.
    types::ProjectBind bind;
    bind.id = bind_id;
    bind.name = "Draft";
    bind.nodes[node_id] = {node_id, asset_id, "primary", "wip"};
    bind.edges.push_back({"root", node_id, "0|h00001:"});
    return bind.to_json();
}

// A chapter that a bind still shows keeps its node file, whichever record names it trashed;
// a bind that cannot be read might show it and stops the deletion.
TEST(EmptyTrash, KeepsTheNodeFileOfAChapterABindShows) {
    const std::string chapter_file = "nodes/" + ID_A + ".json";
    AssetMetadata chapter = image_record(ID_A, chapter_file);
    chapter.asset_type = "text";
    AssetMetadata trashed_chapter = chapter;
    trashed_chapter.is_trashed = true;
    // A trashed picture record whose stored path is `path`.
    const auto put_trashed_image = [](const ProjectFolder& project, const std::string& path) {
        AssetMetadata image = image_record(ID_B, path);
        image.is_trashed = true;
        project.put_record(image);
    };
    struct Case {
        const char* name;
        std::function<void(const ProjectFolder&)> lay_down;
        // Says whether the chapter's node file must survive, not whether any record does.
        bool kept;
        std::string refusal;  // part of the error, when refused
    };
    const std::vector<Case> cases = {
        {"a trashed image names the chapter's node file",
         [&](const ProjectFolder& project) {
             // The trashed record carries ID_B while the bind shows ID_A, so protection has to go
             // by the file a record points to and not by the record's own id.
             put_trashed_image(project, chapter_file);
             project.write("binds/main.json", bind_showing("main", ID_A));
         },
         true, ""},
        {"the chapter's own record is trashed",
         [&](const ProjectFolder& project) {
             project.put_record(trashed_chapter);
             project.write("binds/main.json", bind_showing("main", ID_A));
         },
         true, ""},
        {"the chapter's record is a link to a trashed copy",
         [&](const ProjectFolder& project) {
             // The record is read through the link, so its trashed flag counts, yet the bind must
             // still protect the chapter.
             const fs::path copy = project.write_outside("copy.json", trashed_chapter.to_json());
             fs::create_symlink(copy, project.path() / "AssetMetadata" / (ID_A + ".json"));
             project.write("binds/main.json", bind_showing("main", ID_A));
         },
         true, ""},
        {"an asset-less node shows the file of its own id",
         [&](const ProjectFolder& project) {
             put_trashed_image(project, chapter_file);
             // With no asset id the node stands for nodes/ID_A.json through its own id, so looking
             // only at asset ids would miss it.
             project.write("binds/main.json", bind_showing("main", std::nullopt, ID_A));
         },
         true, ""},
        {"the chapter's node file is a link",
         [&](const ProjectFolder& project) {
             fs::rename(project.path() / chapter_file, project.path() / "nodes/real.json");
             // The link target is relative to the nodes folder. The final existence check follows
             // links, so it fails if either the link or real.json was deleted.
             fs::create_symlink("real.json", project.path() / chapter_file);
             put_trashed_image(project, chapter_file);
             project.write("binds/main.json", bind_showing("main", ID_A));
         },
         true, ""},
        {"the main bind's file says it is the trash",
         [&](const ProjectFolder& project) {
             put_trashed_image(project, chapter_file);
             // The file name decides whether a bind counts as the trash: main.json still protects
             // its chapter although the id inside says "trush".
             project.write("binds/main.json", bind_showing("trush", ID_A));
         },
         true, ""},
        {"a NUL ends a trashed record's path to the chapter",
         [&](const ProjectFolder& project) {
             // The explicit length keeps the NUL and the "x" in the string. Handed to the system
             // as a C string, the path would end at the NUL and name the chapter's own file, so it
             // has to be refused.
             put_trashed_image(project, chapter_file + std::string("\0x", 2));
             project.write("binds/main.json", bind_showing("main", ID_A));
         },
         true, "holds a control character"},
        {"only the trash bind shows the chapter",
         [&](const ProjectFolder& project) {
             project.put_record(trashed_chapter);
             // Being shown in the trash bind protects nothing, and the main bind shows another
             // chapter, so this is the one case where the node file goes.
             project.write("binds/trush.json", bind_showing("trush", ID_A));
             project.write("binds/main.json", bind_showing("main", ID_C));
         },
         false, ""},
        {"a bind that does not parse",
         [&](const ProjectFolder& project) {
             project.put_record(trashed_chapter);
             // The text breaks off inside the bind, so nobody can tell what it shows. The error
             // must name the file and the chapter must survive.
             project.write("binds/main.json", "{\"id\": \"main\", \"nodes\": ");
         },
         true, "binds/main.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        // Written before the case's own layout runs, because one layout renames this file and puts
        // a link in its place.
        const fs::path node_file = project.write(chapter_file, R"({"id": "chapter", "content": {}})");
        c.lay_down(project);

        auto emptied = empty_trash(project.path());
        if (c.refusal.empty()) {
            EXPECT_TRUE(emptied) << emptied.error();
        } else {
            ASSERT_FALSE(emptied);
            EXPECT_NE(emptied.error().find(c.refusal), std::string::npos) << emptied.error();
        }
        EXPECT_EQ(fs::exists(node_file), c.kept);
    }
}

// A chapter whose record says it is trashed while a bind still shows it keeps its record: the
// bind would show a chapter without a title.
TEST(EmptyTrash, ARecordABindShowsStaysWhole) {
    ProjectFolder project;
    const std::string chapter_file = "nodes/" + ID_A + ".json";
    const fs::path node_file = project.write(chapter_file, R"({"id": "chapter", "content": {}})");
    AssetMetadata chapter = image_record(ID_A, chapter_file);
    chapter.asset_type = "text";
    chapter.is_trashed = true;
    const fs::path record_file = project.put_record(chapter);
    project.write("binds/main.json", bind_showing("main", ID_A));

    auto emptied = empty_trash(project.path());
    ASSERT_TRUE(emptied) << emptied.error();
    // Keeping the record is a success, not a refusal; the empty list tells the caller that nothing
    // was removed.
    EXPECT_TRUE(emptied->empty());
    EXPECT_TRUE(fs::exists(record_file));
    EXPECT_TRUE(fs::exists(node_file));
}

// A trashed payload that is a link goes as the link, never what it leads to, unless a live
// record names the link too; a link that fails to go stops no later record.
TEST(EmptyTrash, RemovesAPayloadLinkNotWhatItLeadsTo) {
    struct Case {
        const char* name;
        std::string live_path;  // a live record's path, when there is one
        // The links expected to survive, in the plain spelling used by the check below, even where
        // the live record spells the path differently.
        std::set<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"nothing else names the links", "", {}},
        {"a live record names a link", "resources/inner.png", {"resources/inner.png"}},
        {"a live record names a link in another spelling", "./resources\\outer.png", {"resources/outer.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        const fs::path inside = project.write("resources/target.png", "inside");
        const fs::path outside = project.write_outside("target.png", "outside");
        // The two links differ in where they lead: this one to a file beside it inside the
        // project, the next by absolute path to a file outside.
        fs::create_symlink("target.png", project.path() / "resources/inner.png");
        fs::create_symlink(outside, project.path() / "resources/outer.png");
        project.write("resources/plain.png", "plain");
        std::vector<fs::path> trashed_files;
        for (const auto& [id, stored] : {std::pair{ID_A, "resources/inner.png"}, std::pair{ID_B, "resources/outer.png"},
                                         std::pair{ID_C, "resources/plain.png"}}) {
            AssetMetadata trashed = image_record(id, stored);
            trashed.is_trashed = true;
            trashed_files.push_back(project.put_record(trashed));
        }
        if (!c.live_path.empty()) project.put_record(image_record("live", c.live_path));

        auto emptied = empty_trash(project.path());
        ASSERT_TRUE(emptied) << emptied.error();
        // All three trashed records go in each case, even when a live record keeps one of the
        // links.
        EXPECT_EQ(emptied->size(), 3u);
        // The status of the path itself is asked for, so a dangling link left in place of a record
        // would count as still existing.
        for (const auto& file : trashed_files) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
        // A link must be present exactly when the case lists it. In the third case the live record
        // keeps outer.png while inner.png goes.
        for (const char* link : {"resources/inner.png", "resources/outer.png"})
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(project.path() / link)), c.kept.contains(link)) << link;
        EXPECT_FALSE(fs::exists(project.path() / "resources/plain.png"));
        // Deleting through a link would remove or empty its target, so the contents are compared
        // as well.
        EXPECT_EQ(project.read(inside), "inside");
        EXPECT_EQ(project.read(outside), "outside");
    }
}

TEST(AssetRecords, TheScanSeesTheRecordTheReadersChose) {
    ProjectFolder project;
    project.put_record(image_record(ID_A, "resources/a.png"));
    // A second file for the same id points to a payload that does not exist. By the rule tested
    // above the plain name wins; had the scan taken this one, missing.png would count as broken
    // and a.png as a file without a record.
    project.put_record(image_record(ID_A, "resources/missing.png"), "old-" + ID_A);
    project.write("resources/a.png", "bytes");
    auto report = scan::scan_project_consistency(project.path());
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->broken_assets.empty());
    EXPECT_TRUE(report->unimported_files.empty());
}

}  // namespace
