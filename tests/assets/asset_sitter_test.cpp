// The asset back-end: the record list, the MIME table and the byte ranges of payload reads.
#include <gtest/gtest.h>

#include "broker/broker.hpp"
#include "project_fixture.hpp"

namespace {

using namespace assets_test;
using types::GetAssetDataRequest;

// The sitters are built straight over a temporary project folder, so these tests call the asset
// back-end on their own thread, with no broker task between. GoogleTest makes a new fixture object
// for each test, so records and payloads never carry over from one test to the next.
class AssetPayloads : public ::testing::Test {
protected:
    // The request is pasted together as JSON text: request_type goes in as it is and has to be a
    // complete JSON value, while id is put between quotes and must need no escaping.
    Result<types::GetAssetDataResponse> read(const std::string& id, const std::string& request_type) {
        auto request =
            GetAssetDataRequest::from_json(R"({"asset_id": ")" + id + R"(", "request_type": )" + request_type + "}");
        EXPECT_TRUE(request) << request.error();
        return sitters_.asset->get_asset_data(*request);
    }
    // A payload is reached from its id through its record, so the file and a record with the
    // matching relative path are both laid down.
    void payload(const std::string& id, const std::string& name, const std::string& bytes) {
        project_.write("resources/" + name, bytes);
        project_.put_record(image_record(id, "resources/" + name));
    }

    // Declared before sitters_, whose initialiser asks it for the path; members are initialised in
    // order of declaration.
    ProjectFolder project_;
    sitter::SitterSet sitters_ = broker::ZarnBroker::build_local_sitters(project_.path());
};

TEST_F(AssetPayloads, MimeTypeFollowsTheExtensionInAnyCase) {
    // Only the last extension counts, so "a.png.bak" is judged by ".bak". A name that merely
    // starts with a dot, such as ".png", has no extension at all. Whatever is not recognised,
    // "movie.webp" included, falls back to application/octet-stream.
    const std::pair<const char*, const char*> table[] = {
        {"Photo.PNG", "image/png"},
        {"scan.jpeg", "image/jpeg"},
        {"a.JPG", "image/jpeg"},
        {"icon.Svg", "image/svg+xml"},
        {"anim.gif", "image/gif"},
        {"movie.webp", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"a.png.bak", "application/octet-stream"},
    };
    int n = 0;
    for (const auto& [name, mime] : table) {
        // A new id for each row keeps one row's record from replacing another's.
        const std::string id = "asset" + std::to_string(n++);
        payload(id, name, "bytes");
        auto full = read(id, R"({"type": "Full"})");
        ASSERT_TRUE(full) << name << ": " << full.error();
        EXPECT_EQ(full->mime_type, mime) << name;
        EXPECT_FALSE(full->total_size.has_value());
    }
}

TEST_F(AssetPayloads, PartialRanges) {
    payload("p", "digits.png", "0123456789");
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        const char* bytes;
    };
    // The range is cut to the bytes that exist: offset 8 with length 10 leaves two of the ten,
    // "89". An offset at or past the end is a success with no bytes, not an error, and the
    // greatest 32-bit length simply gives the whole file.
    const Case cases[] = {{0, 4, "0123"},
                          {8, 10, "89"},
                          {9, 1, "9"},
                          {10, 5, ""},
                          {100, 5, ""},
                          {3, 0, ""},
                          {0, 4294967295u, "0123456789"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        auto part = read("p", R"({"type": "Partial", "params": {"offset": )" + std::to_string(c.offset) +
                                  R"(, "length": )" + std::to_string(c.length) + "}}");
        ASSERT_TRUE(part) << part.error();
        EXPECT_EQ(std::string(part->data.begin(), part->data.end()), c.bytes);
        // The size is that of the whole file whatever the range, so a caller who gets no bytes can
        // still tell where the end is.
        EXPECT_EQ(part->total_size, 10u);
        EXPECT_EQ(part->mime_type, "image/png");
    }
    // The bytes are written as an array of numbers: offset 1 and length 2 pick "12", whose
    // character codes are 49 and 50.
    EXPECT_EQ(read("p", R"({"type": "Partial", "params": {"offset": 1, "length": 2}})")->to_compact_json(),
              R"({"mime_type":"image/png","data":[49,50],"total_size":10})");
}

TEST_F(AssetPayloads, RefusedKindsAndMissingPayloads) {
    payload("psd", "Cover.PSD", "layers");
    // The message gives the extension in lower case although the file is named "Cover.PSD".
    EXPECT_EQ(read("psd", R"({"type": "Full"})").error(), "Preview extraction for .psd is not supported yet");
    EXPECT_EQ(read("psd", R"({"type": "Preview"})").error(), "Preview extraction for .psd is not supported yet");
    // Only Full and Preview are refused for this extension; a range of the raw bytes is still
    // served.
    EXPECT_EQ(read("psd", R"({"type": "Partial", "params": {"offset": 0, "length": 6}})")->data.size(), 6u);
    EXPECT_EQ(read("psd", R"({"type": "SubPath", "params": "layer/1.png"})").error(),
              "ZIP archive extraction for sub-path 'layer/1.png' is not supported yet");

    project_.put_record(image_record("gone", "resources/gone.png"));
    const std::string missing = "Asset file \"" + (project_.path() / "resources/gone.png").string() + "\" not found";
    // SubPath is refused even for a file that exists, so getting the missing-file message here
    // shows that the file is looked for before the kind of request is judged.
    EXPECT_EQ(read("gone", R"({"type": "SubPath", "params": "x"})").error(), missing);
    EXPECT_EQ(read("nobody", R"({"type": "Full"})").error(), "Asset metadata for nobody not found");
}

TEST_F(AssetPayloads, OnlyARelativeSourceIsJoinedToTheProject) {
    const fs::path outside = project_.write_outside("o.gif", "outside");
    project_.put_record(image_record("abs", outside.string(), "absolute"));
    auto full = read("abs", R"({"type": "Full"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(std::string(full->data.begin(), full->data.end()), "outside");
    EXPECT_EQ(full->mime_type, "image/gif");
}

TEST_F(AssetPayloads, TheRecordListKeysByTheRecordsOwnId) {
    // The record says "y" while "x" is passed beside it as a different name; the list has to use
    // "y".
    project_.put_record(image_record("y", "resources/y.png"), "x");
    // Valid JSON that is no usable record, here an id that is a number and then an array, is left
    // out without failing the list, which ends up with one asset.
    project_.write("AssetMetadata/numeric.json", R"({"id": 7})");
    project_.write("AssetMetadata/list.json", "[1, 2]");
    auto list = sitters_.asset->load_assets();
    ASSERT_TRUE(list) << list.error();
    auto assets = types::ProjectAssets::from_json(*list);
    ASSERT_TRUE(assets) << assets.error();
    ASSERT_EQ(assets->assets.size(), 1u);
    EXPECT_EQ(assets->assets.at("y").path, "resources/y.png");

    // Text that does not parse is treated differently: it fails the whole load, even with a good
    // record beside it.
    project_.write("AssetMetadata/bad.json", "{");
    auto broken = sitters_.asset->load_assets();
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find(" at line 1 column "), std::string::npos) << broken.error();
}

TEST_F(AssetPayloads, AnEmptyRecordListIsWrittenOnThreeLines) {
    // A missing folder counts as an empty list, not as an error.
    fs::remove_all(project_.path() / "AssetMetadata");
    EXPECT_EQ(sitters_.asset->load_assets().value(), "{\n  \"assets\": {}\n}");
}

}  // namespace
