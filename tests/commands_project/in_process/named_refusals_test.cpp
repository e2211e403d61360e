// Every refusal of a damaged project file says which file, relative to the project: bytes that
// are not UTF-8, a folder or a FIFO in the file's place (damage that stops root as it stops
// anyone).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands_project/opened_project_support.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::OpenedProject;

// Serves as both the `id` inside the picture's record and the record's file name, and the two must
// agree.
const std::string PICTURE_ID = "0190b000-0000-7000-8000-0000000000aa";

// One way to spoil a file: `make` creates the damage at a path that must be free, and `reason` is
// the end of the message expected for it.
struct Damage {
    std::string name, reason;
    std::function<void(const fs::path&)> make;
    bool only_text = false;  // damages a file read as text, not a payload read as bytes
};

const std::vector<Damage>& damages() {
    // The byte 0xff occurs nowhere in UTF-8. The FIFO case also guards against a hang: a plain
    // blocking open for reading would wait for a writer that never comes, so the command has to
    // notice the kind of file instead.
    static const std::vector<Damage> all = {
        {"not UTF-8", "stream did not contain valid UTF-8",
         [](const fs::path& file) { test_support::write_file(file, "{\"title\": \"\xff\"}"); }, true},
        {"a folder", "Is a directory (os error 21)", [](const fs::path& file) { fs::create_directory(file); }},
        {"a FIFO", "not a regular file", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    return all;
}

class NamedRefusals : public ::testing::Test {
protected:
    // Adds a readable chapter and a picture with its record to the copied project, then brings
    // project_io to Opened before any test body runs.
    void SetUp() override {
        test_support::write_file(project_.path() / "nodes" / "asset-a.json",
                                 R"({"id": "asset-a", "format_version": 1, "content": {"type": "root", "data": []}})");
        test_support::write_file(project_.path() / "resources" / "picture.png", "png bytes");
        test_support::write_file(project_.path() / "AssetMetadata" / (PICTURE_ID + ".json"),
                                 R"({"id": ")" + PICTURE_ID +
                                     R"(", "asset_type": "image", "source": "relative", "path": "resources/picture.png",
                                     "title": "挿絵", "is_trashed": false, "kind": "blob",
                                     "created_at": "2026-01-05T09:00:00Z", "updated_at": "2026-01-05T09:00:00Z"})");
        project_.drive_project_io({"LOAD_START", "LOAD_SUCCESS"}, "Opened");
    }
    // Runs the call with `relative` damaged, then puts the file back as it was.
    shell::headless::Reply damaged(const std::string& relative, const Damage& damage, const std::string& command,
                                   const json::Value& args) {
        const fs::path file = project_.path() / relative;
        const fs::path kept = project_.backend().dir / "kept";
        // The good file is moved away first because creating a folder or a FIFO fails where the
        // name is already taken.
        fs::rename(file, kept);
        damage.make(file);
        auto reply = project_.call(command, args);
        // `remove_all`, since the damage may be a folder, and before the rename, which could not
        // put a file over one. The reply is returned only after this, so the next case starts from
        // an undamaged project.
        fs::remove_all(file);
        fs::rename(kept, file);
        return reply;
    }

    OpenedProject project_{"bind_project"};
};

TEST_F(NamedRefusals, ACommandReadingADamagedFileNamesIt) {
    // Used by two rows below: the same request reads the record first and then the picture it
    // points to, so damage to either must be named as that file.
    const json::Value picture_data = {{"request", {{"asset_id", PICTURE_ID}, {"request_type", {{"type", "Full"}}}}}};
    const struct {
        std::string command;
        json::Value args;
        std::string file;
        // False only for the picture itself, whose bytes need not be UTF-8, so that damage is no
        // damage there. Three kinds over seven calls, less that one, leave 20 cases.
        bool text = true;
    } calls[] = {
        {"cmd_load_bind", {{"bindId", "tree"}}, "binds/tree.json"},
        {"cmd_reorder_nodes", {{"activeId", "n-c"}, {"overId", "n-a"}, {"bindId", "tree"}}, "binds/tree.json"},
        {"cmd_add_node", {{"title", "節"}, {"nodeType", "text"}, {"bindId", "tree"}}, "binds/tree.json"},
        {"cmd_load_node_content", {{"relPath", "nodes/asset-a.json"}}, "nodes/asset-a.json"},
        {"cmd_get_asset_data", picture_data, "AssetMetadata/" + PICTURE_ID + ".json"},
        {"cmd_get_asset_data", picture_data, "resources/picture.png", false},
        {"cmd_rename_node", {{"nodeId", "asset-a"}, {"newTitle", "改題"}}, "AssetMetadata/asset-a.json"},
    };
    for (const auto& damage : damages()) {
        for (const auto& call : calls) {
            if (damage.only_text && !call.text) continue;
            auto reply = damaged(call.file, damage, call.command, call.args);
            // The whole message is compared, so the path must be relative and the reason exact, as
            // in: Cannot read "binds/tree.json": not a regular file.
            EXPECT_EQ(reply.value, "Cannot read \"" + call.file + "\": " + damage.reason)
                << call.command << ", " << call.file << " " << damage.name;
        }
    }
}

// A damaged record of one asset (a picture's) leaves every other chapter's title to rename.
TEST_F(NamedRefusals, ADamagedRecordStopsOnlyTheRenameOfItsOwnAsset) {
    const std::string picture = "AssetMetadata/" + PICTURE_ID + ".json";
    for (const auto& damage : damages()) {
        // The name of the damage doubles as the new title, so each round writes a different one,
        // and a title left over from the round before cannot pass the check on the stored record.
        auto renamed = damaged(picture, damage, "cmd_rename_node", {{"nodeId", "asset-b"}, {"newTitle", damage.name}});
        EXPECT_TRUE(renamed.ok) << damage.name << ": " << renamed.value.dump();
        EXPECT_EQ(project_.read_json("AssetMetadata/asset-b.json")["title"], damage.name);
    }
}

}  // namespace
