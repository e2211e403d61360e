// The asset-record commands through the dispatcher, on a copy of the bind fixture project with a
// PNG and a trashed JPEG in its "resources" folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands_project/opened_project_support.hpp"
#include "support/project_folder.hpp"
#include "types/asset.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::OpenedProject;

// The record SetUp leaves in use; tests that expect a payload or record to survive look at this
// one.
const std::string PNG_ID = "0190b000-0000-7000-8000-00000000000a";
// The record SetUp marks as trashed, so cmd_empty_trash has one to remove and the scan has one to
// leave out of its orphans.
const std::string JPEG_ID = "0190b000-0000-7000-8000-00000000000b";
// The answer each writer gives once CLOSE_PROJECT has been driven; the state at its end is the one
// the tests wait for, so it fits no other lifecycle state.
const std::string GUARD_TEXT = "Cannot write: project_io is not in a writable lifecycle state (state=Closed)";

// Takes the shared support record and sets only the trash flag on it, then hands back JSON, since
// the commands and write_record both work on JSON values.
json::Value image_record(const std::string& id, const std::string& path, bool trashed = false) {
    auto record = test_support::image_record(id, path);
    record.is_trashed = trashed;
    return record.to_value();
}

// Every file of the project with its bytes, to show that a refused call changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by path relative to the project folder and compared as a whole, so an added, removed,
    // renamed or rewritten file makes two snapshots differ. Folders get no entry of their own.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = test_support::read_file(entry.path());
    return files;
}

// Starts each test from an opened project with one live and one trashed image record, both with
// their payload present. Tests then add the one oddity they are about, such as a stray file, a
// missing payload or a closed project, and call the command through project_.
class AssetRecordCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path images = fs::path(OSTREL_FIXTURES_DIR) / "images";
        // The cleanup test expects a count of exactly 1 and the scan test exactly one unimported
        // file, so nothing but the two payloads and what a test adds may lie in this folder.
        fs::remove(project_.path() / "resources" / ".keep");  // a file no record names
        fs::copy_file(images / "gradient.png", project_.path() / "resources" / "gradient.png");
        fs::copy_file(images / "plasma.jpg", project_.path() / "resources" / "plasma.jpg");
        // The records go straight to disk instead of through cmd_save_asset, so the load, delete
        // and scan tests do not depend on the save commands.
        write_record(image_record(PNG_ID, "resources/gradient.png"));
        write_record(image_record(JPEG_ID, "resources/plasma.jpg", true));
        // Comes last, when files and records are in place. The project has to reach Opened because
        // the writing commands refuse in Closed.
        project_.drive_project_io({"LOAD_START", "LOAD_SUCCESS"}, "Opened");
    }
    // Names the file by the record's own id, the layout the commands read, and overwrites a record
    // already there. It bypasses the checks of the save commands.
    void write_record(const json::Value& record) const {
        test_support::write_file(project_.path() / "AssetMetadata" / (record["id"].get<std::string>() + ".json"),
                                 record.dump(4));
    }
    // Looks at the disk and not at a command's answer, so a deletion that only claims success is
    // noticed.
    bool has_record(const std::string& id) const {
        return fs::exists(project_.path() / "AssetMetadata" / (id + ".json"));
    }
    // The fixture's bind cut short stops every deletion (EveryDeletionStopsWhileABindCannotBeRead);
    // the tests of what a deletion removes go without it.
    void remove_the_unreadable_bind() const { fs::remove(project_.path() / "binds" / "broken.json"); }

    // googletest builds a new fixture object for each test, so each one gets its own copy and may
    // change or close it freely.
    OpenedProject project_{"bind_project"};
};

TEST_F(AssetRecordCommands, LoadAnswersEveryRecordInTheWritersCompactFormInAnyState) {
    // Keys out of order, no todos: the answer is the writer's form, not the file's.
    test_support::write_file(project_.path() / "AssetMetadata" / (PNG_ID + ".json"),
                             R"({"title": "図 a", "id": ")" + PNG_ID + R"(", "kind": "blob", "asset_type": "image",
                                 "source": "relative", "path": "resources/gradient.png", "is_trashed": false,
                                 "updated_at": "2026-01-05T09:00:00Z", "created_at": "2026-01-05T09:00:00Z",
                                 "meta": {"w": 4, "h": 3}, "note": null})");
    // Loading is no write, so it must answer in Closed, where the writers refuse.
    project_.drive_project_io({"CLOSE_PROJECT"}, "Closed");
    auto loaded = project_.call("cmd_load_assets");
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    const auto& assets = loaded.value["assets"];
    // The two records of SetUp count among the nine. The hand-written text above replaces the
    // PNG's file under the same id and adds none.
    EXPECT_EQ(assets.size(), 9u);
    // Reads the answer back as a record and writes it compactly again; equal text means that key
    // order and left-out fields already were the writer's.
    EXPECT_EQ(assets[PNG_ID].dump(), types::AssetMetadata::from_value(assets[PNG_ID])->to_compact_json());
    // The file began with "title", so "id" in first place shows that the keys were put in order
    // and not passed through.
    EXPECT_EQ(assets[PNG_ID].begin().key(), "id");
    EXPECT_FALSE(assets[PNG_ID].contains("todos"));
    // Only the spacing of "meta" changes: "w" stays ahead of "h" as in the file, where a sorted
    // form would turn them round.
    EXPECT_EQ(assets[PNG_ID]["meta"].dump(), R"({"w":4,"h":3})");
    EXPECT_EQ(assets[JPEG_ID]["is_trashed"], true);
    EXPECT_EQ(assets["asset-a"]["title"], "節 a");
}

TEST_F(AssetRecordCommands, SaveAssetWritesThePrettyRecordUnderItsId) {
    auto record = image_record("0190b000-0000-7000-8000-00000000000c", "resources/gradient.png");
    record["todos"] = json::Value::array({{{"id", "t1"}, {"text", "差し替え"}, {"done", false}}});
    auto saved = project_.call("cmd_save_asset", {{"asset", record}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_TRUE(saved.value.is_null());
    // Compares the file's raw text with to_json(), so indentation and key order count, not just
    // the values.
    EXPECT_EQ(project_.read("AssetMetadata/0190b000-0000-7000-8000-00000000000c.json"),
              types::AssetMetadata::from_value(record)->to_json());
}

TEST_F(AssetRecordCommands, SaveAssetRefusals) {
    const auto before = snapshot(project_.path());
    // The record has an id but lacks the other fields, so it fails while the arguments are
    // decoded, and the message names both the argument and the command.
    auto unreadable = project_.call("cmd_save_asset", {{"asset", {{"id", "x"}}}});
    EXPECT_EQ(unreadable.value, "invalid args `asset` for command `cmd_save_asset`: missing field `asset_type`");
    // The id names the record file: one that climbs out of the folder is refused by the broker.
    auto climbing = project_.call("cmd_save_asset", {{"asset", image_record("../project.json", "resources/x.png")}});
    EXPECT_FALSE(climbing.ok);
    EXPECT_EQ(climbing.value, "invalid asset id `../project.json`: it must not contain \"/\" or \"\\\"");
    // One snapshot taken before both calls is enough: a write by either of them would show here.
    EXPECT_EQ(snapshot(project_.path()), before);
}

TEST_F(AssetRecordCommands, SaveAssetsWritesEveryEntryAndAnEmptyMapNothing) {
    const std::string first = "0190b000-0000-7000-8000-00000000000d";
    const std::string second = "0190b000-0000-7000-8000-00000000000e";
    // "assets" appears twice on purpose: the outer one is the command's argument, the inner one
    // the field that holds the map from id to record.
    auto saved = project_.call("cmd_save_assets", {{"assets",
                                                    {{"assets",
                                                      {{first, image_record(first, "resources/gradient.png")},
                                                       {second, image_record(second, "resources/plasma.jpg")}}}}}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_TRUE(saved.value.is_null());
    EXPECT_EQ(project_.read_json("AssetMetadata/" + first + ".json")["path"], "resources/gradient.png");
    EXPECT_EQ(project_.read_json("AssetMetadata/" + second + ".json")["path"], "resources/plasma.jpg");

    const auto before = snapshot(project_.path());
    // An empty map is a valid call that answers null like any other save, not a refusal.
    auto empty = project_.call("cmd_save_assets", {{"assets", {{"assets", json::Value::object()}}}});
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.value.is_null());
    EXPECT_EQ(snapshot(project_.path()), before);
}

// One bad entry among good ones refuses the whole call: a naive loop would have stored the
// entries before it.
TEST_F(AssetRecordCommands, SaveAssetsRefusesTheWholeCallForOneBadEntry) {
    // The map key and the id inside the record are set apart, so a case can make them disagree or
    // make both bad in the same way.
    struct Case {
        std::string key;
        std::string id;
        std::string error;
    };
    // The first two cases have a key that differs from the record's id; the second uses two ids
    // that both have a record, so existing is not enough. In the rest key and id are equal, so the
    // mismatch check cannot be what refuses them and the id's form has to be.
    const std::vector<Case> cases = {
        {"zz-other", "mismatch", "Asset key zz-other does not match the record's id mismatch"},
        {PNG_ID, JPEG_ID, "Asset key " + PNG_ID + " does not match the record's id " + JPEG_ID},
        {"a/b", "a/b", "Invalid asset id: a/b"},
        {"a\\b", "a\\b", "Invalid asset id: a\\b"},
        {"..", "..", "Invalid asset id: .."},
        {".", ".", "Invalid asset id: ."},
        {"", "", "Invalid asset id: "},
    };
    const auto before = snapshot(project_.path());
    for (const auto& c : cases) {
        json::Value entries = {{"0190b000-0000-7000-8000-000000000001",
                                image_record("0190b000-0000-7000-8000-000000000001", "resources/gradient.png")},
                               {"zzzz-last", image_record("zzzz-last", "resources/plasma.jpg")}};
        // The value keeps insertion order, so the bad entry comes after both good ones;
        // "zz-other", for example, is third.
        entries[c.key] = image_record(c.id, "resources/gradient.png");
        auto saved = project_.call("cmd_save_assets", {{"assets", {{"assets", entries}}}});
        EXPECT_FALSE(saved.ok) << c.key;
        EXPECT_EQ(saved.value, c.error) << c.key;
        // Compared within the loop, so that a partial write is reported with the key that caused
        // it.
        EXPECT_EQ(snapshot(project_.path()), before) << c.key;
    }
    // The argument is there but its inner field has another name, so decoding fails before any
    // entry is looked at.
    auto unread = project_.call("cmd_save_assets", {{"assets", {{"records", json::Value::object()}}}});
    EXPECT_EQ(unread.value, "invalid args `assets` for command `cmd_save_assets`: missing field `assets`");
}

// What a bind that cannot be read shows cannot be told apart, so nothing is removed while one
// stands: each deletion answers the bind's file and the project stays as it was.
TEST_F(AssetRecordCommands, EveryDeletionStopsWhileABindCannotBeRead) {
    // Gives the cleanup a file it would remove and the reconnect an input to take. The loose node
    // file below does the same for cmd_remove_node_file, so an unchanged project is due to the
    // refusal and not to a lack of targets.
    fs::copy_file(project_.path() / "resources" / "gradient.png", project_.path() / "resources" / "stray.png");
    test_support::write_file(project_.path() / "nodes" / "loose.json", "{}");
    const std::vector<std::pair<std::string, json::Value>> deletions = {
        {"cmd_delete_asset", {{"assetId", PNG_ID}}},
        {"cmd_empty_trash", json::Value::object()},
        {"cmd_cleanup_unused_resources", json::Value::object()},
        {"cmd_remove_node_file", {{"relPath", "nodes/loose.json"}}},
        {"cmd_delete_bind_file", {{"bindId", "misnamed"}}},
        {"cmd_reconnect_asset",
         {{"assetId", PNG_ID}, {"input", (project_.path() / "resources" / "stray.png").string()}}},
    };
    const auto before = snapshot(project_.path());
    for (const auto& [command, args] : deletions) {
        auto refused = project_.call(command, args);
        EXPECT_FALSE(refused.ok) << command;
        // Stops the test here if the answer is no string, because get<std::string>() on the next
        // line would throw on another type.
        ASSERT_TRUE(refused.value.is_string()) << command << ": " << refused.value.dump();
        EXPECT_NE(refused.value.get<std::string>().find("in \"binds/broken.json\""), std::string::npos)
            << command << ": " << refused.value.dump();
        EXPECT_EQ(snapshot(project_.path()), before) << command;
    }
}

TEST_F(AssetRecordCommands, DeleteRemovesTheRecordFileAndAnAbsentOneIsNoError) {
    remove_the_unreadable_bind();
    // The first id has a record and the second has none; both must give the same null answer, so
    // deleting is repeatable.
    for (const auto& id : {PNG_ID, std::string("no-such-asset")}) {
        auto deleted = project_.call("cmd_delete_asset", {{"assetId", id}});
        EXPECT_TRUE(deleted.ok) << deleted.value.dump();
        EXPECT_TRUE(deleted.value.is_null());
    }
    EXPECT_FALSE(has_record(PNG_ID));
    // Deleting a record leaves its payload on disk, unlike cmd_empty_trash, which takes both.
    EXPECT_TRUE(fs::exists(project_.path() / "resources" / "gradient.png"));
    auto climbing = project_.call("cmd_delete_asset", {{"assetId", "../project.json"}});
    EXPECT_FALSE(climbing.ok);
    EXPECT_TRUE(fs::exists(project_.path() / "project.json.zarn"));
}

TEST_F(AssetRecordCommands, EmptyTrashRemovesTrashedRecordsWithTheirPayloads) {
    remove_the_unreadable_bind();
    auto emptied = project_.call("cmd_empty_trash");
    ASSERT_TRUE(emptied.ok) << emptied.value.dump();
    // The answer lists the ids of the removed records, so a caller learns which went.
    EXPECT_EQ(emptied.value, json::Value::array({JPEG_ID}));
    EXPECT_FALSE(has_record(JPEG_ID));
    EXPECT_FALSE(fs::exists(project_.path() / "resources" / "plasma.jpg"));
    EXPECT_TRUE(has_record(PNG_ID));
    EXPECT_TRUE(fs::exists(project_.path() / "resources" / "gradient.png"));
    // With the trashed record gone the second call finds nothing, and answers an empty array, not
    // null or an error.
    EXPECT_EQ(project_.call("cmd_empty_trash").value, json::Value::array());
}

TEST_F(AssetRecordCommands, CleanupRemovesOnlyFilesNoRecordNames) {
    remove_the_unreadable_bind();
    // The stray file has the same bytes as gradient.png, so it can only be told apart by its path:
    // content that matches a named payload does not protect it.
    fs::copy_file(project_.path() / "resources" / "gradient.png", project_.path() / "resources" / "stray.png");
    auto cleaned = project_.call("cmd_cleanup_unused_resources");
    ASSERT_TRUE(cleaned.ok) << cleaned.value.dump();
    // The answer is the number of files removed: the stray one counts, the two payloads do not.
    EXPECT_EQ(cleaned.value, 1);
    EXPECT_FALSE(fs::exists(project_.path() / "resources" / "stray.png"));
    EXPECT_TRUE(fs::exists(project_.path() / "resources" / "gradient.png"));
    EXPECT_TRUE(fs::exists(project_.path() / "resources" / "plasma.jpg"));  // trashed, still named
    EXPECT_EQ(project_.call("cmd_cleanup_unused_resources").value, 0);
}

TEST_F(AssetRecordCommands, ScanReportsEachKindOfInconsistency) {
    const std::string broken = "0190b000-0000-7000-8000-00000000000f";
    // This record is sound in itself but names a payload that is not on disk, which makes it the
    // broken asset.
    write_record(image_record(broken, "resources/missing.png"));
    fs::copy_file(project_.path() / "resources" / "gradient.png", project_.path() / "resources" / "stray.png");
    // The node n-g points at an asset without a record, which makes it the ghost. The broken
    // record's id stands only in primary_asset_ids, and that alone has to keep it from being an
    // orphan.
    test_support::write_file(project_.path() / "binds" / "ghostly.json",
                             R"({"id": "ghostly", "name": "幽霊", "nodes": {"n-g": {"id": "n-g",
                                 "asset_id": "no-such-asset"}}, "edges": [{"parent": "root", "child": "n-g",
                                 "rank": "0|h00001:"}], "primary_asset_ids": ["no-such-asset", ")" +
                                 broken + R"("]})");
    project_.drive_project_io({"CLOSE_PROJECT"}, "Closed");  // the scan only reads
    auto scanned = project_.call("cmd_scan_project_consistency");
    ASSERT_TRUE(scanned.ok) << scanned.value.dump();
    std::vector<std::string> keys;
    for (const auto& [key, value] : scanned.value.items()) keys.push_back(key);
    // The vectors are compared in order, so the order of the lists in the answer is fixed along
    // with their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"ghosts", "orphans", "broken_assets", "unimported_files",
                                              "unreadable_binds", "names_in_other_forms"}));
    // The fixture's bind cut short is named; the listing goes on without it.
    EXPECT_EQ(scanned.value["unreadable_binds"],
              json::Value::array({"EOF while parsing an object at line 1 column 45 in \"binds/broken.json\""}));
    // For lists that may also hold entries from the fixture's own records: it asks for one item,
    // where a comparison of the whole list would tie the test to the fixture.
    const auto has = [&](const char* list, const std::string& item) {
        const auto& values = scanned.value[list];
        return std::find(values.begin(), values.end(), json::Value(item)) != values.end();
    };
    // Ghosts are reported by node id, not by the id of the asset they miss.
    EXPECT_EQ(scanned.value["ghosts"], json::Value::array({"n-g"}));
    EXPECT_TRUE(has("orphans", PNG_ID));
    EXPECT_FALSE(has("orphans", JPEG_ID));  // trashed
    EXPECT_FALSE(has("orphans", broken));   // named by a bind
    EXPECT_TRUE(has("broken_assets", broken));
    EXPECT_FALSE(has("broken_assets", PNG_ID));
    EXPECT_EQ(scanned.value["unimported_files"], json::Value::array({"resources/stray.png"}));
}

TEST_F(AssetRecordCommands, TheWritersRefuseWhileTheProjectIsClosed) {
    // Leaves the cleanup something to remove; the trashed JPEG does so for cmd_empty_trash.
    fs::copy_file(project_.path() / "resources" / "gradient.png", project_.path() / "resources" / "stray.png");
    project_.drive_project_io({"CLOSE_PROJECT"}, "Closed");
    // Taken after the project is closed, so whatever closing may write is not put down to the
    // commands.
    const auto before = snapshot(project_.path());
    // The two saves name plasma.jpg where the stored record names gradient.png, so a write that
    // got through would change the file's bytes. The fixture's unreadable bind is still in place,
    // yet the deletions must answer the lifecycle text: that check comes ahead of the one on
    // binds.
    const std::vector<std::pair<std::string, json::Value>> writers = {
        {"cmd_save_asset", {{"asset", image_record(PNG_ID, "resources/plasma.jpg")}}},
        {"cmd_save_assets", {{"assets", {{"assets", {{PNG_ID, image_record(PNG_ID, "resources/plasma.jpg")}}}}}}},
        {"cmd_delete_asset", {{"assetId", PNG_ID}}},
        {"cmd_empty_trash", json::Value::object()},
        {"cmd_cleanup_unused_resources", json::Value::object()},
    };
    for (const auto& [command, args] : writers) {
        auto refused = project_.call(command, args);
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_EQ(refused.value, GUARD_TEXT) << command;
    }
    EXPECT_EQ(snapshot(project_.path()), before);
}

}  // namespace
