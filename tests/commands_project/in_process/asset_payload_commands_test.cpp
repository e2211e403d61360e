// The asset change and payload commands through the dispatcher on real PNG and JPEG files: a
// copy of the bind fixture project with the PNG in "resources", and the JPEG outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands_project/opened_project_support.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::OpenedProject;
using test_support::read_file;

// Builds the form in which file contents cross the command interface, an array of numbers from 0
// to 255. Going through unsigned char matters for bytes above 127: the first byte of a PNG, 0x89,
// must become 137 and not -119 where char is signed.
json::Value byte_array(const std::string& bytes) {
    json::Value out = json::Value::array();
    for (unsigned char c : bytes) out.push_back(static_cast<int>(c));
    return out;
}

json::Value request(const std::string& id, json::Value type) { return {{"asset_id", id}, {"request_type", type}}; }

// Each test starts with the PNG inside the project and the JPEG outside it, neither of them
// registered. A test registers what it needs and then checks the command's reply, the record file
// and the payload bytes against png_ and jpeg_.
class AssetCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path images = fs::path(OSTREL_FIXTURES_DIR) / "images";
        fs::copy_file(images / "gradient.png", project_.path() / "resources" / "gradient.png");
        // copy_file does not create missing folders, so this has to come before the JPEG is
        // copied.
        fs::create_directories(outside_);
        fs::copy_file(images / "plasma.jpg", outside_ / "plasma.jpg");
        png_ = read_file(images / "gradient.png");
        jpeg_ = read_file(images / "plasma.jpg");
        // The fixture's bind cut short would stop every removal of a payload
        // (AssetRecordCommands.EveryDeletionStopsWhileABindCannotBeRead).
        fs::remove(project_.path() / "binds" / "broken.json");
    }
    // Registers the file and answers the new record.
    json::Value registered(const fs::path& file, const char* type = "image") {
        auto reply = project_.call("cmd_register_asset", {{"input", file.string()}, {"assetType", type}});
        // A failed registration is recorded but still returned, so the caller goes on with the
        // error reply in place of a record.
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        return reply.value;
    }
    // Uses nothing but the "id" of its argument, so a caller that has only an id can pass an
    // object holding just that.
    json::Value record_file(const json::Value& record) const {
        return project_.read_json("AssetMetadata/" + record["id"].get<std::string>() + ".json");
    }
    // Builds the path where cmd_prepare_temp_image is expected to put a copy: one folder per asset
    // id, with the file name below it.
    fs::path temp_copy(const std::string& id, const std::string& name) {
        return project_.backend().temp_data_folder() / "userworkbench" / "assets" / id / name;
    }

    // Must stay above outside_, which is built from this project's backend folder.
    OpenedProject project_{"bind_project"};
    fs::path outside_ = project_.backend().dir / "pictures";
    std::string png_, jpeg_;
};

TEST_F(AssetCommands, RegisterStoresPathsInsideTheProjectRelativeAndOthersAbsolute) {
    auto inside = registered(project_.path() / "resources" / "gradient.png");
    EXPECT_EQ(inside["source"], "relative");
    EXPECT_EQ(inside["path"], "resources/gradient.png");
    EXPECT_EQ(inside["kind"], "blob");
    // The reply and the stored record must be the same object, so a client can use the reply
    // without reading the file.
    EXPECT_EQ(record_file(inside), inside);

    auto titled =
        project_.call("cmd_register_asset",
                      {{"input", (outside_ / "plasma.jpg").string()}, {"assetType", "image"}, {"title", "表紙"}});
    ASSERT_TRUE(titled.ok) << titled.value.dump();
    EXPECT_EQ(titled.value["source"], "absolute");
    // The stored path is the canonical one, with links and dot segments resolved, so the expected
    // value is passed through fs::canonical rather than compared as typed.
    EXPECT_EQ(titled.value["path"], fs::canonical(outside_ / "plasma.jpg").string());
    EXPECT_EQ(titled.value["title"], "表紙");
}

TEST_F(AssetCommands, GetAssetDataReadsWholeFilesAndRangesWithTheirMimeTypes) {
    const auto png = registered(project_.path() / "resources" / "gradient.png")["id"].get<std::string>();
    const auto jpeg = registered(outside_ / "plasma.jpg")["id"].get<std::string>();
    const json::Value full = {{"type", "Full"}}, preview = {{"type", "Preview"}};
    struct Case {
        const char* name;
        json::Value request;
        const char* mime;
        std::string bytes;
        json::Value total_size;
    };
    // total_size is null for Full and Preview, and the size of the whole file for Partial,
    // whatever part was returned. Offset 2 with length 3 gives bytes 2 to 4. An offset beyond the
    // end succeeds with no data, and a range that starts two bytes before the end with length 10
    // is cut to those two bytes. The "array form" sends the id and the type by position instead of
    // by name.
    const std::vector<Case> cases = {
        {"png full", request(png, full), "image/png", png_, nullptr},
        {"jpeg full", request(jpeg, full), "image/jpeg", jpeg_, nullptr},
        {"jpeg preview", request(jpeg, preview), "image/jpeg", jpeg_, nullptr},
        {"array form", json::Value::array({png, preview}), "image/png", png_, nullptr},
        {"partial", request(png, {{"type", "Partial"}, {"params", {{"offset", 2}, {"length", 3}}}}), "image/png",
         png_.substr(2, 3), png_.size()},
        {"partial past the end", request(jpeg, {{"type", "Partial"}, {"params", {{"offset", 100000}, {"length", 3}}}}),
         "image/jpeg", "", jpeg_.size()},
        {"partial over the end",
         request(jpeg, {{"type", "Partial"}, {"params", {{"offset", jpeg_.size() - 2}, {"length", 10}}}}), "image/jpeg",
         jpeg_.substr(jpeg_.size() - 2), jpeg_.size()},
    };
    for (const auto& c : cases) {
        auto read = project_.call("cmd_get_asset_data", {{"request", c.request}});
        ASSERT_TRUE(read.ok) << c.name << ": " << read.value.dump();
        EXPECT_EQ(read.value,
                  (json::Value{{"mime_type", c.mime}, {"data", byte_array(c.bytes)}, {"total_size", c.total_size}}))
            << c.name;
        // Looks at the first key on its own, so the order of the reply's fields is pinned at its
        // start.
        EXPECT_EQ(read.value.begin().key(), "mime_type") << c.name;
    }
}

TEST_F(AssetCommands, GetAssetDataRefusals) {
    const auto png = registered(project_.path() / "resources" / "gradient.png")["id"].get<std::string>();
    const std::string argument_error = "invalid args `request` for command `cmd_get_asset_data`: ";
    struct Case {
        const char* name;
        json::Value request;
        std::string error;  // exact, or the start of an argument error
    };
    // 4294967296 is one more than an unsigned 32-bit integer can hold, so the length is refused
    // while the arguments are parsed, as are the negative offset and the unknown type. The first
    // two requests are well formed and fail later, with a text of their own.
    const std::vector<Case> cases = {
        {"unknown asset", request("no-such", {{"type", "Full"}}), "Asset metadata for no-such not found"},
        {"archive path", request(png, {{"type", "SubPath"}, {"params", "a/b.png"}}),
         "ZIP archive extraction for sub-path 'a/b.png' is not supported yet"},
        {"negative offset", request(png, {{"type", "Partial"}, {"params", {{"offset", -1}, {"length", 3}}}}),
         argument_error},
        {"length of 2^32", request(png, {{"type", "Partial"}, {"params", {{"offset", 0}, {"length", 4294967296LL}}}}),
         argument_error},
        {"unknown type", request(png, {{"type", "Thumbnail"}}), argument_error},
    };
    for (const auto& c : cases) {
        auto read = project_.call("cmd_get_asset_data", {{"request", c.request}});
        EXPECT_FALSE(read.ok) << c.name;
        ASSERT_TRUE(read.value.is_string()) << c.name;
        EXPECT_TRUE(read.value.get<std::string>().starts_with(c.error)) << c.name << ": " << read.value.dump();
        // Argument errors go on with details of the parse failure, so only their start is
        // compared; the other texts must match to the last character.
        if (c.error != argument_error) {
            EXPECT_EQ(read.value, c.error) << c.name;
        }
    }
    // Removed only after the loop, so none of the refusals above can be due to a missing payload.
    // The record still exists here, and the error names the file's full path instead of the asset
    // id.
    fs::remove(project_.path() / "resources" / "gradient.png");
    auto missing = project_.call("cmd_get_asset_data", {{"request", request(png, {{"type", "Full"}})}});
    EXPECT_EQ(missing.value,
              "Asset file \"" + (project_.path() / "resources" / "gradient.png").string() + "\" not found");
}

TEST_F(AssetCommands, RenameStoresTheTitleAndAnswersNull) {
    auto record = registered(project_.path() / "resources" / "gradient.png");
    auto renamed = project_.call("cmd_rename_asset", {{"assetId", record["id"]}, {"newTitle", " 挿絵 "}});
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_TRUE(renamed.value.is_null());
    // The spaces around the title are kept: a rename stores the text as given, without trimming.
    EXPECT_EQ(record_file(record)["title"], " 挿絵 ");
    EXPECT_EQ(project_.call("cmd_rename_asset", {{"assetId", "no-such"}, {"newTitle", "x"}}).value,
              "Asset no-such not found");
}

// An outside JPEG pulled into the project, moved onto the PNG there (the JPEG's copy goes), then
// copied out again (the PNG in the project goes); each step keeps the bytes.
TEST_F(AssetCommands, InternalizeReconnectAndExternalizeMoveThePayload) {
    const auto id = registered(outside_ / "plasma.jpg")["id"];
    auto inside = project_.call("cmd_internalize_asset", {{"assetId", id}});
    ASSERT_TRUE(inside.ok) << inside.value.dump();
    EXPECT_EQ(inside.value["source"], "relative");
    const std::string jpeg_path = inside.value["path"].get<std::string>();
    // The command picks the file name, so only the folder is checked and the rest of the path is
    // taken from the reply.
    EXPECT_TRUE(jpeg_path.starts_with("resources/")) << jpeg_path;
    EXPECT_EQ(read_file(project_.path() / jpeg_path), jpeg_);
    EXPECT_EQ(read_file(outside_ / "plasma.jpg"), jpeg_);  // a copy: the original stays
    EXPECT_EQ(record_file(inside.value), inside.value);

    // The asset keeps its id while its payload changes from the JPEG copy to the PNG, which is why
    // the file exported later holds the PNG's bytes.
    auto moved = project_.call("cmd_reconnect_asset",
                               {{"assetId", id}, {"input", (project_.path() / "resources" / "gradient.png").string()}});
    ASSERT_TRUE(moved.ok) << moved.value.dump();
    EXPECT_EQ(moved.value["path"], "resources/gradient.png");
    EXPECT_FALSE(fs::exists(project_.path() / jpeg_path));  // removed by default

    // The "out" folder does not exist yet, so the command has to create it before it can write the
    // copy.
    const fs::path target = outside_ / "out" / "cover.png";
    auto out = project_.call("cmd_externalize_asset", {{"assetId", id}, {"targetPath", target.string()}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["source"], "absolute");
    // fs::canonical throws for a path that does not exist, so this can only be evaluated once the
    // export has succeeded.
    EXPECT_EQ(out.value["path"], fs::canonical(target).string());
    EXPECT_EQ(read_file(target), png_);
    EXPECT_FALSE(fs::exists(project_.path() / "resources" / "gradient.png"));  // removed by default
    EXPECT_EQ(record_file(out.value), out.value);
}

TEST_F(AssetCommands, AnExplicitFalseKeepsThePayloadBehind) {
    // A second payload inside the project, not registered as an asset, so the reconnect has
    // something in "resources" to point at.
    fs::copy_file(outside_ / "plasma.jpg", project_.path() / "resources" / "plasma.jpg");
    const auto png = registered(project_.path() / "resources" / "gradient.png")["id"];
    auto moved =
        project_.call("cmd_reconnect_asset", {{"assetId", png},
                                              {"input", (project_.path() / "resources" / "plasma.jpg").string()},
                                              {"removePreviousResource", false}});
    ASSERT_TRUE(moved.ok) << moved.value.dump();
    // The record now points at plasma.jpg, yet the PNG it used before is still there. The default,
    // tested above, would have deleted it.
    EXPECT_EQ(read_file(project_.path() / "resources" / "gradient.png"), png_);

    auto out =
        project_.call("cmd_externalize_asset",
                      {{"assetId", png}, {"targetPath", (outside_ / "kept.jpg").string()}, {"removeOriginal", false}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    // The export copies the payload the asset was reconnected to, the JPEG, and with
    // removeOriginal false that file stays in the project as well.
    EXPECT_EQ(read_file(outside_ / "kept.jpg"), jpeg_);
    EXPECT_EQ(read_file(project_.path() / "resources" / "plasma.jpg"), jpeg_);
}

TEST_F(AssetCommands, SaveImageBinaryStoresThePastedBytesAsANewImage) {
    auto pasted = project_.call("cmd_save_image_binary", {{"data", byte_array(png_)}, {"extension", "png"}});
    ASSERT_TRUE(pasted.ok) << pasted.value.dump();
    const std::string id = pasted.value["id"].get<std::string>();
    // The new id names the file, so pasted images cannot collide by name, and its first eight
    // characters end the title.
    EXPECT_EQ(pasted.value["path"], "resources/" + id + ".png");
    EXPECT_EQ(pasted.value["title"], "Pasted Image " + id.substr(0, 8));
    EXPECT_EQ(read_file(project_.path() / "resources" / (id + ".png")), png_);
    // Reads the image back through the payload command, so both the record and the stored bytes
    // have to be usable, not merely present.
    auto read = project_.call("cmd_get_asset_data", {{"request", request(id, {{"type", "Full"}})}});
    EXPECT_EQ(read.value["mime_type"], "image/png");
    EXPECT_EQ(read.value["data"], byte_array(png_));
}

TEST_F(AssetCommands, ChangeRefusalsLeaveTheProjectAlone) {
    const auto png = registered(project_.path() / "resources" / "gradient.png")["id"];
    // Counts the entries in "resources" before the refusals, to show afterwards that none of them
    // left a file there or took one away.
    const auto before = std::distance(fs::directory_iterator(project_.path() / "resources"), {});
    struct Case {
        const char* command;
        json::Value args;
        std::string error;  // exact, or the start of an argument error
    };
    // Each request is meant to fail at one particular check. 256 does not fit in a byte, while 0
    // and 255 do, so the third case gets as far as the extension. The "sticker" case uses an https
    // address, so its refusal is about the type and not the scheme. Hosts under .invalid are
    // reserved and never resolve, so no case can depend on the network.
    const std::vector<Case> cases = {
        {"cmd_save_image_binary",
         {{"data", json::Value::array({0, 256})}, {"extension", "png"}},
         "invalid args `data` for command `cmd_save_image_binary`: "},
        {"cmd_save_image_binary",
         {{"data", "not bytes"}, {"extension", "png"}},
         "invalid args `data` for command `cmd_save_image_binary`: "},
        {"cmd_save_image_binary",
         {{"data", json::Value::array({0, 255})}, {"extension", "../png"}},
         "Invalid image extension \"../png\": use 1 to 10 ASCII letters or digits"},
        {"cmd_register_asset",
         {{"input", "https://example.invalid/a.png"}, {"assetType", "sticker"}},
         "Unknown asset type (not in capability catalog): sticker"},
        {"cmd_register_asset",
         {{"input", "http://example.invalid/a.png"}, {"assetType", "image"}},
         "HTTP の URL は使用できません。HTTPS を指定してください。"},
        {"cmd_reconnect_asset",
         {{"assetId", png}, {"input", "http://example.invalid/a.png"}},
         "HTTP の URL は使用できません。HTTPS を指定してください。"},
        {"cmd_internalize_asset", {{"assetId", "no-such"}}, "Asset no-such not found"},
        {"cmd_internalize_asset",
         {{"assetId", png}},
         "Asset must be an absolute path or web URL to import into resources"},
        {"cmd_externalize_asset",
         {{"assetId", "no-such"}, {"targetPath", (outside_ / "x.png").string()}},
         "Asset no-such not found"},
        {"cmd_externalize_asset",
         {{"assetId", png}, {"targetPath", "relative/x.png"}},
         "The export target must be an absolute path: relative/x.png"},
        {"cmd_rename_asset",
         {{"assetId", 7}, {"newTitle", "x"}},
         "invalid args `assetId` for command `cmd_rename_asset`: "},
    };
    for (const auto& c : cases) {
        auto refused = project_.call(c.command, c.args);
        EXPECT_FALSE(refused.ok) << c.command << " " << c.args.dump();
        ASSERT_TRUE(refused.value.is_string());
        EXPECT_TRUE(refused.value.get<std::string>().starts_with(c.error)) << refused.value.dump();
        // An expected text that ends in ": " is the start of an argument error, whose details are
        // not pinned; any other must match exactly.
        if (!c.error.ends_with(": ")) {
            EXPECT_EQ(refused.value, c.error);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(project_.path() / "resources"), {}), before);
    // The refused reconnect, internalize, externalize and rename requests must not have changed
    // the stored path either.
    EXPECT_EQ(record_file({{"id", png}})["path"], "resources/gradient.png");
}

TEST_F(AssetCommands, EveryChangeNeedsAnOpenProject) {
    test_support::Backend bare;  // its broker has no project
    const std::string picture = (outside_ / "plasma.jpg").string();
    // The arguments are all well formed, so the refusal can only come from the lack of a project
    // and not from parsing them.
    const std::vector<std::pair<std::string, json::Value>> calls = {
        {"cmd_reconnect_asset", {{"assetId", "a"}, {"input", picture}}},
        {"cmd_externalize_asset", {{"assetId", "a"}, {"targetPath", picture}}},
        {"cmd_internalize_asset", {{"assetId", "a"}}},
        {"cmd_rename_asset", {{"assetId", "a"}, {"newTitle", "x"}}},
        {"cmd_save_image_binary", {{"data", json::Value::array()}, {"extension", "png"}}},
        {"cmd_register_asset", {{"input", picture}, {"assetType", "image"}}},
    };
    for (const auto& [command, args] : calls)
        EXPECT_EQ(bare.app->call(command, args).value, "No active project") << command;
    // Checked apart from the list because reading a payload reports the missing project in
    // different words.
    EXPECT_EQ(bare.app->call("cmd_get_asset_data", {{"request", request("a", {{"type", "Full"}})}}).value,
              "No active project path set");
}

TEST_F(AssetCommands, PrepareTempImageCopiesLocalFilesBesideTheWebView) {
    // Registered from a local file, although the web cases below name this asset with a web
    // address. Its bytes therefore come from the stored payload, found by id.
    const auto web = registered(outside_ / "plasma.jpg")["id"].get<std::string>();
    struct Case {
        const char* name;
        json::Value args;
        std::string name_in_temp;
        std::string bytes;
    };
    const std::string project = project_.path().string();
    const std::vector<Case> cases = {
        {"absolute",
         {{"assetId", "abs"}, {"assetPath", (outside_ / "plasma.jpg").string()}, {"source", "absolute"}},
         "plasma.jpg",
         jpeg_},
        {"relative",
         {{"projectPath", project},
          {"assetId", "rel"},
          {"assetPath", "resources/gradient.png"},
          {"source", "relative"}},
         "gradient.png",
         png_},
        {"file scheme",
         {{"projectPath", "file://" + project},
          {"assetId", "uri"},
          {"assetPath", "resources/gradient.png"},
          {"source", "managed"}},
         "gradient.png",
         png_},
        {"capital Web is a project path",
         {{"projectPath", project}, {"assetId", "cap"}, {"assetPath", "resources/gradient.png"}, {"source", "Web"}},
         "gradient.png",
         png_},
        {"web reads through the broker",
         {{"assetId", web}, {"assetPath", "https://example.invalid/p/photo.jpg"}, {"source", "web"}},
         "photo.jpg",
         jpeg_},
        {"a name ending in .. becomes a fixed one",
         {{"assetId", web}, {"assetPath", "https://example.invalid/p/.."}, {"source", "web"}},
         "image.png",
         jpeg_},
    };
    for (const auto& c : cases) {
        auto copied = project_.call("cmd_prepare_temp_image", c.args);
        const fs::path expected = temp_copy(c.args["assetId"].get<std::string>(), c.name_in_temp);
        ASSERT_TRUE(copied.ok) << c.name << ": " << copied.value.dump();
        // The reply is the path of the copy itself, which must lie in the folder named after the
        // asset id.
        EXPECT_EQ(copied.value, expected.string()) << c.name;
        EXPECT_EQ(read_file(expected), c.bytes) << c.name;
    }
}

TEST_F(AssetCommands, PrepareTempImageRefusals) {
    const fs::path assets = project_.backend().temp_data_folder() / "userworkbench" / "assets";
    // These ids would be used as a folder name, so separators and dot names are refused. The last
    // string is given its length of 3 because a plain literal would stop at the NUL and become
    // just "a", which is a valid id.
    for (const std::string& id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("../../escape"), std::string("a\\b"), std::string("a\0b", 3)}) {
        auto refused =
            project_.call("cmd_prepare_temp_image",
                          {{"assetId", id}, {"assetPath", (outside_ / "plasma.jpg").string()}, {"source", "absolute"}});
        EXPECT_FALSE(refused.ok) << id;
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("Invalid asset id for a temporary image: \""))
            << refused.value.dump();
        // Not even the parent folder may exist: the id is checked before anything is created.
        EXPECT_FALSE(fs::exists(assets)) << id;
    }
    // A quote inside the id is escaped in the message, so the quoted part still has a clear end.
    EXPECT_EQ(project_.call("cmd_prepare_temp_image", {{"assetId", "a/\"b"}, {"assetPath", "x"}, {"source", ""}}).value,
              "Invalid asset id for a temporary image: \"a/\\\"b\"");

    auto unplaced =
        project_.call("cmd_prepare_temp_image",
                      {{"projectPath", nullptr}, {"assetId", "p"}, {"assetPath", "a.png"}, {"source", "relative"}});
    EXPECT_EQ(unplaced.value, "Project path is required for relative/managed assets");
    EXPECT_TRUE(fs::is_directory(assets / "p"));  // the folder comes first

    // Never a file beside the backend's working folder.
    const struct {
        json::Value project_path;
        std::string asset_path, source, refusal;
    } relative_cases[] = {
        {"", "resources/gradient.png", "relative", "invalid projectPath \"\": it must be an absolute path"},
        {".", "resources/gradient.png", "managed", "invalid projectPath \".\": it must be an absolute path"},
        {"file://.", "gradient.png", "relative", "invalid projectPath \".\": it must be an absolute path"},
        {nullptr, "plasma.jpg", "absolute", "invalid assetPath \"plasma.jpg\": it must be an absolute path"},
    };
    for (const auto& c : relative_cases) {
        auto refused = project_.call(
            "cmd_prepare_temp_image",
            {{"projectPath", c.project_path}, {"assetId", "r"}, {"assetPath", c.asset_path}, {"source", c.source}});
        EXPECT_EQ(refused.value, c.refusal) << c.asset_path;
    }

    // The name holds a double quote and Japanese characters. In the expected message the quote is
    // escaped while the other characters stay as they are.
    const std::string missing = (outside_ / "無い\"画像.png").string();
    auto absent =
        project_.call("cmd_prepare_temp_image", {{"assetId", "m"}, {"assetPath", missing}, {"source", "absolute"}});
    EXPECT_EQ(absent.value, "Source asset path does not exist: \"" + (outside_ / "無い\\\"画像.png").string() + "\"");

    // A web source needs a record to find its bytes, so an unknown id fails with the same text as
    // cmd_get_asset_data gives.
    auto unknown =
        project_.call("cmd_prepare_temp_image", {{"assetId", "no-such"}, {"assetPath", "a.png"}, {"source", "web"}});
    EXPECT_EQ(unknown.value, "Asset metadata for no-such not found");
}

// The temporary folder is shared with other users: a link placed there is replaced or refused,
// never followed, and a folder someone else made is not written into.
TEST_F(AssetCommands, PrepareTempImageFollowsNoLinkInTheSharedFolder) {
    const fs::path assets = project_.backend().temp_data_folder() / "userworkbench" / "assets";
    const std::string web = registered(outside_ / "plasma.jpg")["id"];
    const auto absolute = [&](const std::string& id) {
        return json::Value{{"assetId", id}, {"assetPath", (outside_ / "plasma.jpg").string()}, {"source", "absolute"}};
    };
    // This first call creates the folders whose modes are checked next, so it has to come before
    // the test makes any folder there itself.
    ASSERT_TRUE(project_.call("cmd_prepare_temp_image", absolute("fox")).ok);
    for (const fs::path& made : {assets.parent_path(), assets, assets / "fox"}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        // The mask drops the file type bits. What is left must be 0700, access for the owner
        // alone, on all three levels: "userworkbench", "assets" and the asset's own folder.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    const fs::path victim = outside_ / "victim.png", elsewhere = outside_ / "elsewhere";
    test_support::write_file(victim, "keep me");
    // One case for each way the copy is made, from a local path and through the broker, since both
    // must treat an existing link alike.
    const struct {
        json::Value args;
        fs::path copy;
    } linked_copies[] = {
        {absolute("cat"), assets / "cat" / "plasma.jpg"},
        {{{"assetId", web}, {"assetPath", "https://example.invalid/p/photo.jpg"}, {"source", "web"}},
         assets / web / "photo.jpg"},
    };
    for (const auto& c : linked_copies) {
        fs::create_directories(c.copy.parent_path());
        // The link sits exactly where the copy will go. Writing through it would overwrite
        // victim.png, so the checks below want that file unchanged and a regular file holding the
        // JPEG in the link's place.
        fs::create_symlink(victim, c.copy);
        auto replaced = project_.call("cmd_prepare_temp_image", c.args);
        ASSERT_TRUE(replaced.ok) << replaced.value.dump();
        EXPECT_EQ(read_file(victim), "keep me") << c.copy;
        EXPECT_FALSE(fs::is_symlink(c.copy));
        EXPECT_EQ(read_file(c.copy), jpeg_);
    }

    fs::create_directories(elsewhere);
    // Here the asset's folder is itself the link. Unlike a link at the file's place it is refused,
    // not replaced, and the folder it points to must stay empty.
    fs::create_symlink(elsewhere, assets / "dog");
    auto linked = project_.call("cmd_prepare_temp_image", absolute("dog"));
    EXPECT_EQ(linked.value, "Failed to create temp directories: " + (assets / "dog").string() + " is not a folder");
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Giving a folder to another user needs root, so this part runs only then and is skipped
    // otherwise. The folder is handed over before the call, and must still be empty after the
    // refusal.
    if (::geteuid() == 0) {
        fs::create_directories(assets / "owl");
        ASSERT_EQ(::chown((assets / "owl").c_str(), 65534, 65534), 0);
        auto foreign = project_.call("cmd_prepare_temp_image", absolute("owl"));
        EXPECT_EQ(foreign.value,
                  "Failed to create temp directories: " + (assets / "owl").string() + " belongs to another user");
        EXPECT_TRUE(fs::is_empty(assets / "owl"));
    }
}

}  // namespace
