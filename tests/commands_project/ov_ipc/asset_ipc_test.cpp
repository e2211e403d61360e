// Every asset command end to end through ov-ipc on real PNG and JPEG files: a copy of the bind
// fixture project with a PNG and a trashed JPEG in "resources" and a JPEG outside the project.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands_project/project_commands_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/project_folder.hpp"
#include "support/temp_dir.hpp"
#include "types/asset.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::read_file;

// Fixed ids let the test name metadata files before the run. SetUp writes records for the first
// three; NEW_ID has none until cmd_save_asset stores it.
const std::string PNG_ID = "0190c000-0000-7000-8000-00000000000a";
const std::string TRASHED_ID = "0190c000-0000-7000-8000-00000000000b";
const std::string OUTSIDE_ID = "0190c000-0000-7000-8000-00000000000c";
const std::string NEW_ID = "0190c000-0000-7000-8000-00000000000d";

json::Value record(const std::string& id, const std::string& source, const std::string& path, bool trashed = false) {
    auto record = test_support::image_record(id, path, source);
    record.is_trashed = trashed;
    return record.to_value();
}

// The command takes its arguments wrapped in one "request" object, with the kind of read as an
// object of its own.
json::Value data_request(const std::string& id, json::Value type) {
    return {{"request", {{"asset_id", id}, {"request_type", std::move(type)}}}};
}

// Reading each byte as unsigned keeps it in 0 to 255. The first byte of a PNG, 0x89, becomes 137;
// through a signed char it would be -119 and match no reply.
json::Value byte_array(const std::string& bytes) {
    json::Value out = json::Value::array();
    for (unsigned char c : bytes) out.push_back(static_cast<int>(c));
    return out;
}

class AssetIpc : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path images = fs::path(OSTREL_FIXTURES_DIR) / "images";
        fs::copy(fs::path(OSTREL_FIXTURES_DIR) / "bind_project", project_, fs::copy_options::recursive);
        // The cleanup is expected to count exactly one unused file, so the placeholder must not
        // stay beside the images.
        fs::remove(project_ / "resources" / ".keep");
        // The fixture's bind cut short would stop every deletion
        // (AssetRecordCommands.EveryDeletionStopsWhileABindCannotBeRead).
        fs::remove(project_ / "binds" / "broken.json");
        fs::create_directories(outside_);
        fs::copy_file(images / "gradient.png", project_ / "resources" / "gradient.png");
        fs::copy_file(images / "plasma.jpg", project_ / "resources" / "old.jpg");
        // This copy gets no record, which makes it the one file that the cleanup has to remove.
        fs::copy_file(images / "plasma.jpg", project_ / "resources" / "stray.jpg");
        fs::copy_file(images / "plasma.jpg", outside_ / "plasma.jpg");
        png_ = read_file(images / "gradient.png");
        jpeg_ = read_file(images / "plasma.jpg");
        // Each record is stored under its own id as the file name. The outside picture is recorded
        // by its absolute path, the two inside by paths relative to the project.
        for (const auto& r : {record(PNG_ID, "relative", "resources/gradient.png"),
                              record(TRASHED_ID, "relative", "resources/old.jpg", true),
                              record(OUTSIDE_ID, "absolute", (outside_ / "plasma.jpg").string())})
            test_support::write_file(project_ / "AssetMetadata" / (r["id"].get<std::string>() + ".json"), r.dump(2));
    }
    // Reads the record from disk, so a check sees what was written and not just what a reply
    // claimed.
    json::Value stored(const std::string& id) const {
        return json::Value::parse(read_file(project_ / "AssetMetadata" / (id + ".json")));
    }
    // The expected place of a temporary copy: a folder for the asset id, then the file name taken
    // from the asset path.
    fs::path temp_copy(const std::string& id, const std::string& name) const {
        return dir_ / "temp" / "ostrel" / "vivividi" / "userworkbench" / "assets" / id / name;
    }

    // dir_ must stay ahead of the two paths, since their initialisers use it and members are built
    // in declaration order.
    test_support::TempDir dir_;
    fs::path project_ = dir_ / "novel";
    fs::path outside_ = dir_ / "pictures";
    std::string png_, jpeg_;
};

TEST_F(AssetIpc, EveryAssetCommandOnRealImages) {
    // Nothing creates the "out" folder here, so the export succeeds only if the command makes the
    // missing parent folder.
    const fs::path exported = outside_ / "out" / "cover.jpg";
    Script script;
    script.call("cmd_open_project", {{"path", project_.string()}}).answered().project_io_opened();
    // The order matters, as later calls use what earlier ones left. NEW_ID is saved before it is
    // reconnected and deleted, OUTSIDE_ID is taken into the project before it is exported again,
    // and the trash and the stray file are removed before the scan looks for leftovers.
    const std::vector<json::Value> calls = {
        invoke("cmd_load_assets"),
        invoke("cmd_save_assets", {{"assets", {{"assets", {{"renamed-key", record(NEW_ID, "relative", "x.png")}}}}}}),
        invoke("cmd_save_asset", {{"asset", record(NEW_ID, "relative", "resources/gradient.png")}}),
        invoke("cmd_get_asset_data", data_request(PNG_ID, {{"type", "Full"}})),
        invoke("cmd_get_asset_data", data_request(OUTSIDE_ID, {{"type", "Preview"}})),
        invoke("cmd_get_asset_data",
               data_request(PNG_ID, {{"type", "Partial"}, {"params", {{"offset", 2}, {"length", 3}}}})),
        invoke("cmd_prepare_temp_image",
               {{"assetId", "abs"}, {"assetPath", (outside_ / "plasma.jpg").string()}, {"source", "absolute"}}),
        invoke("cmd_prepare_temp_image", {{"projectPath", project_.string()},
                                          {"assetId", "rel"},
                                          {"assetPath", "resources/gradient.png"},
                                          {"source", "relative"}}),
        invoke("cmd_prepare_temp_image", {{"projectPath", "file://" + project_.string()},
                                          {"assetId", "uri"},
                                          {"assetPath", "resources/gradient.png"},
                                          {"source", "managed"}}),
        invoke("cmd_prepare_temp_image",
               {{"assetId", OUTSIDE_ID}, {"assetPath", "https://example.invalid/photo.jpg"}, {"source", "web"}}),
        invoke("cmd_prepare_temp_image",
               {{"assetId", ".."}, {"assetPath", (outside_ / "plasma.jpg").string()}, {"source", "absolute"}}),
        invoke("cmd_rename_asset", {{"assetId", PNG_ID}, {"newTitle", "扉絵"}}),
        invoke("cmd_internalize_asset", {{"assetId", OUTSIDE_ID}}),
        invoke("cmd_externalize_asset", {{"assetId", OUTSIDE_ID}, {"targetPath", exported.string()}}),
        // PNG_ID still shows the old payload, so the default removal keeps it.
        invoke("cmd_reconnect_asset", {{"assetId", NEW_ID}, {"input", (outside_ / "plasma.jpg").string()}}),
        invoke("cmd_register_asset",
               {{"input", (project_ / "resources" / "gradient.png").string()}, {"assetType", "image"}}),
        invoke("cmd_save_image_binary", {{"data", byte_array(png_)}, {"extension", "png"}}),
        invoke("cmd_delete_asset", {{"assetId", NEW_ID}}),
        invoke("cmd_empty_trash"),
        invoke("cmd_cleanup_unused_resources"),
        invoke("cmd_scan_project_consistency"),
    };
    // Each call waits for its answer, so no command meets a half-finished change of the one
    // before.
    for (const auto& call : calls) script.add(call).answered();
    auto run = test_support::run_ov_ipc(dir_.path(), script.lines());
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();
    // Fetches the i-th reply of a command, counted from 0 among that command's own replies. A
    // missing one is recorded as a failure and read as null, so the vector is not indexed past its
    // end.
    const auto reply = [&](const std::string& command, std::size_t i = 0) {
        auto replies = run.replies(command);
        EXPECT_GT(replies.size(), i) << command;
        return replies.size() > i ? replies[i] : json::Value();
    };

    const auto loaded = reply("cmd_load_assets")["ok"]["assets"];
    // Ten is the three records from SetUp plus the fixture's seven text records, the same seven
    // that the scan reports as broken at the end.
    EXPECT_EQ(loaded.size(), 10u);
    // Comparing the dumped texts also checks key order and spelling: the reply must equal what the
    // record type writes after reading it back.
    EXPECT_EQ(loaded[PNG_ID].dump(), types::AssetMetadata::from_value(loaded[PNG_ID])->to_compact_json());

    // The map key must equal the id inside the record. Here "renamed-key" stands for a record with
    // NEW_ID, so the call is refused and no file appears under the wrong name.
    EXPECT_EQ(reply("cmd_save_assets")["err"], "Asset key renamed-key does not match the record's id " + NEW_ID);
    EXPECT_FALSE(fs::exists(project_ / "AssetMetadata" / "renamed-key.json"));
    EXPECT_TRUE(reply("cmd_save_asset")["ok"].is_null());

    // Full and Preview both return the whole file here and leave total_size null.
    EXPECT_EQ(reply("cmd_get_asset_data", 0)["ok"],
              (json::Value{{"mime_type", "image/png"}, {"data", byte_array(png_)}, {"total_size", nullptr}}));
    EXPECT_EQ(reply("cmd_get_asset_data", 1)["ok"],
              (json::Value{{"mime_type", "image/jpeg"}, {"data", byte_array(jpeg_)}, {"total_size", nullptr}}));
    // Offset 2 and length 3 select bytes 2, 3 and 4, which in a PNG signature are 78, 71 and 13. A
    // partial read also gives the size of the whole file, so the caller knows how much remains.
    EXPECT_EQ(reply("cmd_get_asset_data", 2)["ok"],
              (json::Value{
                  {"mime_type", "image/png"}, {"data", byte_array(png_.substr(2, 3))}, {"total_size", png_.size()}}));

    // These follow the order of the first four cmd_prepare_temp_image calls. In the web case the
    // name photo.jpg comes from the requested path, while the bytes are those of the local picture
    // that the record of OUTSIDE_ID points to.
    const std::vector<std::pair<fs::path, std::string>> copies = {{temp_copy("abs", "plasma.jpg"), jpeg_},
                                                                  {temp_copy("rel", "gradient.png"), png_},
                                                                  {temp_copy("uri", "gradient.png"), png_},
                                                                  {temp_copy(OUTSIDE_ID, "photo.jpg"), jpeg_}};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(reply("cmd_prepare_temp_image", i)["ok"], copies[i].first.string()) << i;
        EXPECT_EQ(read_file(copies[i].first), copies[i].second) << i;
    }
    // The fifth call is refused because the id becomes a folder name: ".." would place the copy
    // one level above the assets folder.
    EXPECT_EQ(reply("cmd_prepare_temp_image", 4)["err"], "Invalid asset id for a temporary image: \"..\"");

    EXPECT_TRUE(reply("cmd_rename_asset")["ok"].is_null());
    EXPECT_EQ(stored(PNG_ID)["title"], "扉絵");

    // The backend picks the name of the inside copy, so its path is taken from this reply and used
    // below to see that the export removed it.
    const auto inside = reply("cmd_internalize_asset")["ok"];
    EXPECT_EQ(inside["source"], "relative");
    const auto out = reply("cmd_externalize_asset")["ok"];
    EXPECT_EQ(out["source"], "absolute");
    EXPECT_EQ(read_file(exported), jpeg_);
    EXPECT_FALSE(fs::exists(project_ / inside["path"].get<std::string>()));  // the copy inside went
    EXPECT_EQ(reply("cmd_reconnect_asset")["ok"]["source"], "absolute");
    // NEW_ID shared this file with PNG_ID until the reconnect. Its bytes must survive, or PNG_ID
    // would point to nothing.
    EXPECT_EQ(read_file(project_ / "resources" / "gradient.png"), png_);

    // A file that already lies in the project is registered under its relative path, though the
    // input was absolute.
    EXPECT_EQ(reply("cmd_register_asset")["ok"]["path"], "resources/gradient.png");
    // The pasted image gets a generated name, so the reply is the way to find it.
    const auto pasted = reply("cmd_save_image_binary")["ok"];
    EXPECT_EQ(read_file(project_ / pasted["path"].get<std::string>()), png_);

    EXPECT_TRUE(reply("cmd_delete_asset")["ok"].is_null());
    EXPECT_FALSE(fs::exists(project_ / "AssetMetadata" / (NEW_ID + ".json")));
    // The reply lists the removed ids, and the payload of the trashed record goes with its
    // metadata.
    EXPECT_EQ(reply("cmd_empty_trash")["ok"], json::Value::array({TRASHED_ID}));
    EXPECT_FALSE(fs::exists(project_ / "resources" / "old.jpg"));
    // Only stray.jpg counts: gradient.png and the pasted image have records, and old.jpg went with
    // the trash before this call.
    EXPECT_EQ(reply("cmd_cleanup_unused_resources")["ok"], 1);
    EXPECT_FALSE(fs::exists(project_ / "resources" / "stray.jpg"));
    const auto scan = reply("cmd_scan_project_consistency")["ok"];
    // The scan runs after the cleanup, when the one file without a record is already gone.
    EXPECT_EQ(scan["unimported_files"], json::Value::array());
    EXPECT_EQ(scan["broken_assets"].size(), 7u);  // the fixture's text records have no node files
}

}  // namespace
