/*
 * Checks how an asset's input is classified and how its record and payload change when it is
 * registered, renamed, reconnected, brought into the project or copied out of it. The tests work
 * on real files: they lay down payloads and records, run an operation, then look at its answer, at
 * the record read back from disk and at what is left in "resources". An import from the web has
 * two halves, begin_internalize and finish_web_import, and some tests step in between them;
 * internalize_asset covers the whole import in one call. Refusals are mostly compared word for
 * word, so a changed error message has to be changed here too.
 */
#include "assets/sources.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "assets/records.hpp"
#include "project_fixture.hpp"
#include "support/small_tmpfs.hpp"
#include "util/atomic_write.hpp"

namespace {

using namespace assets_test;
using types::AssetMetadata;

// Input is sorted into web, relative or absolute, and the path is stored in the form that goes
// with that source. A given title wins once trimmed; otherwise a file's stem is used, and a web
// address or an empty input gets a title after the asset type.
TEST(ParseAssetInput, SourcesPathsAndTitles) {
    ProjectFolder project;
    project.write("resources/cat.png", "x");
    const fs::path outside = project.write_outside("dog.jpg", "x");
    struct Case {
        std::string input, type;
        std::optional<std::string> title;
        std::string source, path, expected_title;
    };
    // Where a path leads decides its source, not how it is spelled: "../outside/dog.jpg" climbs
    // out of the project folder and becomes the absolute path of the file, while an absolute path
    // inside the project becomes "resources/new.png". That last file is never written, so the
    // input need not exist. Trimming covers the ideographic space U+3000 as well as ASCII blanks,
    // and a title of blanks alone counts as none.
    const std::vector<Case> cases = {
        {"https://example.com/a.png", "image", std::nullopt, "web", "https://example.com/a.png", "Image"},
        {"https://example.com/v", "video", " \t\u3000 ", "web", "https://example.com/v", "Video"},
        {"resources/cat.png", "image", "  表紙\u3000", "relative", "resources/cat.png", "表紙"},
        {"resources/cat.png", "image", std::nullopt, "relative", "resources/cat.png", "cat"},
        {(project.path() / "resources/new.png").string(), "image", std::nullopt, "relative", "resources/new.png",
         "new"},
        {outside.string(), "image", std::nullopt, "absolute", outside.string(), "dog"},
        {"../outside/dog.jpg", "image", std::nullopt, "absolute", outside.string(), "dog"},
        {"", "image", std::nullopt, "relative", "", "Image"},
        // An upper-case scheme is a file path, kept as it was typed.
        {"HTTPS://example.com/a.png", "image", std::nullopt, "relative", "HTTPS://example.com/a.png", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = assets::parse_asset_input(project.path(), c.input, c.type, c.title);
        // An ASSERT leaves the whole test body, so the first input that is refused also ends the
        // cases after it; going on would dereference a result that holds no value.
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, (assets::ParsedAssetInput{c.source, c.path, c.expected_title}));
    }
    // A lower-case http address is refused outright and does not fall through to being a file
    // path, as the upper-case scheme in the table does.
    auto http = assets::parse_asset_input(project.path(), "http://example.com/a.png", "video", std::nullopt);
    EXPECT_EQ(http.error(), "HTTP の URL は使用できません。HTTPS を指定してください。");
}

TEST(RegisterAsset, WritesANewRecord) {
    ProjectFolder project;
    project.write("resources/cat.png", "x");
    auto record = assets::register_asset(project.path(), "resources/cat.png", "image", std::nullopt);
    ASSERT_TRUE(record) << record.error();
    // 36 characters is the length of a UUID in its hyphenated text form: 32 hex digits and 4
    // hyphens.
    EXPECT_EQ(record->id.size(), 36u);
    EXPECT_EQ(record->source, "relative");
    EXPECT_EQ(record->title, "cat");
    EXPECT_EQ(record->is_trashed, false);
    // One reading of the clock has to serve both fields; two readings could differ and make this
    // fail now and then.
    EXPECT_EQ(record->created_at, record->updated_at);
    // The time must not end in the UTC mark "Z"; the times used in these tests carry an offset,
    // such as "+09:00".
    EXPECT_NE(record->created_at.back(), 'Z');
    EXPECT_FALSE(record->meta || record->note || record->todos);
    // The file is named by the new id and holds exactly the text the returned record serialises
    // to, so a caller can go on with the answer without reading it back.
    EXPECT_EQ(project.read(project.path() / "AssetMetadata" / (record->id + ".json")), record->to_json());
}

TEST(RegisterAsset, RefusesHttpBeforeAnUnknownTypeAndNamesTheType) {
    ProjectFolder project;
    // Both arguments are wrong here, and only the address is reported: the scheme is checked
    // before the type is looked up.
    EXPECT_EQ(assets::register_asset(project.path(), "http://example.com/a", "nope", std::nullopt).error(),
              "HTTP の URL は使用できません。HTTPS を指定してください。");
    EXPECT_EQ(assets::register_asset(project.path(), "a.png", "nope", std::nullopt).error(),
              "Unknown asset type (not in capability catalog): nope");
    // Neither refusal may leave a record behind, so the checks have to come before the write.
    EXPECT_TRUE(fs::is_empty(project.path() / "AssetMetadata"));
}

TEST(RenameAsset, SetsTheTitleInTheRecordFile) {
    ProjectFolder project;
    // The second argument sets the record file's name, here "Cover-" and the id, so the rename has
    // to find a record whose file is not named by the id alone.
    const fs::path file = project.put_record(image_record(ID_A, "resources/a.png"), "Cover-" + ID_A);
    ASSERT_TRUE(assets::rename_asset(project.path(), ID_A, "  新しい題 "));
    auto record = AssetMetadata::from_json(project.read(file));
    // A rename stores the title as given, with its blanks at both ends, unlike parse_asset_input,
    // which trims it.
    EXPECT_EQ(record->title, "  新しい題 ");
    // This proves a new time only as long as image_record stamps the very same one; change the two
    // together.
    EXPECT_NE(record->updated_at, "2025-01-01T00:00:00+09:00");
    // The change goes back into the file the record was found in. A second file named by the id
    // alone would leave two records for one asset.
    EXPECT_FALSE(fs::exists(project.path() / "AssetMetadata" / (ID_A + ".json")));
    EXPECT_EQ(assets::rename_asset(project.path(), ID_B, "x").error(), "Asset " + ID_B + " not found");
}

TEST(ReconnectAsset, PlaceholderTitlesFollowTheNewInput) {
    ProjectFolder project;
    const fs::path photo = project.write_outside("photo.jpg", "x");
    AssetMetadata broken = image_record(ID_A, "gone.png", "absolute");
    // The escapes are the warning sign U+26A0 and the variation selector U+FE0F. A title of this
    // form is a placeholder, which a reconnect replaces with one made from the new input.
    broken.title = "\u26A0\uFE0F Broken Link";
    project.put_record(broken);
    project.put_record(image_record(ID_B, "gone.png", "absolute"));  // titled "Cover"

    auto a = assets::reconnect_asset(project.path(), ID_A, photo.string(), false);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->title, "photo");
    EXPECT_EQ(a->source, "absolute");
    EXPECT_EQ(a->path, photo.string());
    // Read again from disk, to show that the new path was saved and not only returned.
    EXPECT_EQ(assets::load_asset(project.path(), ID_A)->path, photo.string());
    // "Cover" is no placeholder, so it outlives the reconnect although the file behind it is now
    // photo.jpg.
    EXPECT_EQ(assets::reconnect_asset(project.path(), ID_B, photo.string(), false)->title, "Cover");
}

// The last argument, when true, asks for the previous file to be removed. ID_A is the only record
// naming old.png, while ID_B and ID_C both name shared.png, so the same request ends differently
// for the two payloads.
TEST(ReconnectAsset, RemovesThePreviousResourceOnlyWhenNothingElseUsesIt) {
    ProjectFolder project;
    const fs::path photo = project.write_outside("photo.jpg", "x");
    const fs::path old_payload = project.write("resources/old.png", "old");
    const fs::path shared_payload = project.write("resources/shared.png", "shared");
    project.put_record(image_record(ID_A, "resources/old.png"));
    project.put_record(image_record(ID_B, "resources/shared.png"));
    project.put_record(image_record(ID_C, "resources/shared.png"));

    // Onto its own file (spelled differently): nothing is removed.
    ASSERT_TRUE(assets::reconnect_asset(project.path(), ID_A, "./resources/old.png", true));
    // The old and the new path have to be compared as files and not as text: "./resources/old.png"
    // differs from "resources/old.png" as a string, and removing the "previous" file would take
    // the one just connected.
    EXPECT_TRUE(fs::exists(old_payload));
    ASSERT_TRUE(assets::reconnect_asset(project.path(), ID_A, photo.string(), true));
    EXPECT_FALSE(fs::exists(old_payload));
    // The new target lies outside the project and must be left alone by the removal of the old
    // one.
    EXPECT_TRUE(fs::exists(photo));
    // Another asset still shows the shared file.
    ASSERT_TRUE(assets::reconnect_asset(project.path(), ID_B, photo.string(), true));
    EXPECT_TRUE(fs::exists(shared_payload));
}

TEST(ReconnectAsset, RefusalsOfTheRecordLayerAndTheCatalog) {
    ProjectFolder project;
    AssetMetadata text = image_record(ID_A, "nodes/x.json");
    // The type is changed after the record is built because image_record makes an image, and the
    // catalog allows an image to be reconnected but not a text.
    text.asset_type = "text";
    project.put_record(text);
    EXPECT_EQ(assets::reconnect_asset(project.path(), ID_A, "a.png", false).error(),
              "Path operation 'reconnect' is not allowed for asset type 'text'");
    // An unknown id is worded differently here than by rename_asset and internalize_asset, which
    // answer "Asset ... not found".
    EXPECT_EQ(assets::reconnect_asset(project.path(), ID_B, "a.png", false).error(),
              "Asset metadata not found: " + ID_B);
}

TEST(InternalizeAsset, CopiesAnOutsideFileUnderANameWithTheId) {
    ProjectFolder project;
    const fs::path cat = project.write_outside("cat.png", "meow");
    project.put_record(image_record(ID_A, cat.string(), "absolute"));
    auto record = assets::internalize_asset(project.path(), ID_A);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->source, "relative");
    // The asset's id goes between stem and extension, so "cat.png" becomes "cat_", the id and
    // ".png". Two assets made from files of the same name therefore get different payloads.
    EXPECT_EQ(record->path, "resources/cat_" + ID_A + ".png");
    EXPECT_EQ(project.read(project.path() / record->path), "meow");
    // An import copies: the file outside the project stays where it was.
    EXPECT_TRUE(fs::exists(cat));
    EXPECT_EQ(assets::load_asset(project.path(), ID_A)->path, record->path);
}

TEST(InternalizeAsset, NeverReplacesAnotherAssetsPayloadOfTheSameName) {
    ProjectFolder project;
    // The stem already ends in a UUID, so the import adds no id of its own, and the name can meet
    // one that is taken.
    const std::string name = "scan-" + ID_C + ".png";
    const fs::path theirs = project.write("resources/" + name, "theirs");
    project.put_record(image_record(ID_B, "resources/" + name));
    const fs::path mine = project.write_outside(name, "mine");
    project.put_record(image_record(ID_A, mine.string(), "absolute"));

    auto record = assets::internalize_asset(project.path(), ID_A);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(project.read(theirs), "theirs");
    // The taken name is left to its owner, and a counter goes in before the extension:
    // "scan-<id>.png" becomes "scan-<id>-2.png".
    EXPECT_EQ(record->path, "resources/scan-" + ID_C + "-2.png");
    EXPECT_EQ(project.read(project.path() / record->path), "mine");
}

TEST(InternalizeAsset, AFileWhoseStemEndsWithAUuidKeepsItsName) {
    ProjectFolder project;
    // The UUID in the name is ID_C while the asset is ID_A: a UUID at the end of the stem is
    // enough, even if it is not the asset's own.
    const fs::path file = project.write_outside("page-" + ID_C + ".png", "x");
    project.put_record(image_record(ID_A, file.string(), "absolute"));
    EXPECT_EQ(assets::internalize_asset(project.path(), ID_A)->path, "resources/page-" + ID_C + ".png");
}

TEST(InternalizeAsset, AnAbsolutePathInsideTheProjectIsOnlyRepointed) {
    ProjectFolder project;
    const fs::path inside = project.write("art/cover.png", "x");
    project.put_record(image_record(ID_A, inside.string(), "absolute"));
    auto record = assets::internalize_asset(project.path(), ID_A);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, "art/cover.png");
    // No copy is made for a file the project already holds; only the record changes from absolute
    // to relative.
    EXPECT_TRUE(fs::is_empty(project.path() / "resources"));
}

TEST(InternalizeAsset, Refusals) {
    ProjectFolder project;
    // Each record fails for a reason of its own: ID_A is relative already, ID_B uses plain http,
    // and ID_C names a file that is not there. The last call uses an id without any record.
    project.put_record(image_record(ID_A, "resources/a.png"));
    project.put_record(image_record(ID_B, "http://example.com/a.png", "web"));
    project.put_record(image_record(ID_C, (project.outside() / "none.png").string(), "absolute"));
    EXPECT_EQ(assets::internalize_asset(project.path(), ID_A).error(),
              "Asset must be an absolute path or web URL to import into resources");
    EXPECT_EQ(assets::internalize_asset(project.path(), ID_B).error(),
              "Only HTTPS URLs can be imported into resources");
    EXPECT_EQ(assets::internalize_asset(project.path(), ID_C).error(),
              "Source file does not exist: " + (project.outside() / "none.png").string());
    EXPECT_EQ(assets::internalize_asset(project.path(), "nobody").error(), "Asset nobody not found");
}

TEST(InternalizeAsset, DownloadsAWebAddressIntoResources) {
    ProjectFolder project;
    TlsServer server(project.outside());
    server.serve("/img/cover.webp", "webp-bytes");
    project.put_record(image_record(ID_A, server.url("/img/cover.webp"), "web"));
    project.put_record(image_record(ID_B, server.url("/missing.png"), "web"));
    assets::DownloadOptions options;
    // The test server's own certificate is handed over as the CA file, so that the https download
    // can be checked against it.
    options.ca_file = server.certificate_file();

    auto record = assets::internalize_asset(project.path(), ID_A, options);
    ASSERT_TRUE(record) << record.error();
    // The file name in the address, "cover", is not used: the payload is called "web_" and the id,
    // and only the extension comes from the address.
    EXPECT_EQ(record->path, "resources/web_" + ID_A + ".webp");
    EXPECT_EQ(record->source, "relative");
    EXPECT_EQ(project.read(project.path() / record->path), "webp-bytes");

    // The server serves a single path, so this one answers 404. The record must then still point
    // to the web, as the next check shows.
    EXPECT_EQ(assets::internalize_asset(project.path(), ID_B, options).error(),
              "Failed to download asset: HTTP 404 Not Found");
    EXPECT_EQ(assets::load_asset(project.path(), ID_B)->source, "web");
    // Only the first payload is left: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(project.path() / "resources"), fs::directory_iterator()), 1);
}

// The record may name the payload only once the payload is on disk: each import flushes the
// placed file before it writes the record, and a failed flush leaves the record as it was.
TEST(InternalizeAsset, ThePayloadIsFlushedBeforeTheRecordNamesIt) {
    ProjectFolder project;
    const fs::path cat = project.write_outside("cat.png", "meow");
    project.put_record(image_record(ID_A, cat.string(), "absolute"));
    project.put_record(image_record(ID_B, "https://example.com/b.png", "web"));
    auto begun = assets::begin_internalize(project.path(), ID_B);
    ASSERT_TRUE(begun);
    // std::get throws if begin_internalize answered with another alternative than a download, so
    // the test depends on ID_B being a web asset.
    const auto download = std::get<assets::WebImport>(*begun);
    // The test plays the download itself by writing the body to the temporary path, so no server
    // is needed. The path is made relative because the fixture's write takes paths from the
    // project folder.
    project.write(download.temp_file.lexically_relative(project.path()).string(), "body");

    std::vector<std::string> flushed;
    // The handler is asked about write steps: nullopt lets a step go on, an errno makes it fail.
    // Only the flush of a placed file fails here, and its target is noted first, which shows that
    // the flush was reached.
    util::WriteFaultScope failing([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
        if (step != util::WriteStep::sync_placed) return std::nullopt;
        flushed.push_back(target.filename().string());
        return EIO;
    });
    EXPECT_FALSE(assets::internalize_asset(project.path(), ID_A));
    EXPECT_FALSE(assets::finish_web_import(project.path(), download));
    // One flush for each import, in the order of the two calls above: first the local copy, then
    // the download.
    EXPECT_EQ(flushed, (std::vector<std::string>{"cat_" + ID_A + ".png", "web_" + ID_B + ".png"}));
    EXPECT_EQ(assets::load_asset(project.path(), ID_A)->source, "absolute");
    EXPECT_EQ(assets::load_asset(project.path(), ID_B)->source, "web");
    // A payload whose flush failed is taken away again, and so is the download's temporary file;
    // otherwise files that no record names would pile up.
    EXPECT_TRUE(fs::is_empty(project.path() / "resources"));
}

// What happens to the payload between its making and its place (another process takes the
// download away, the flush fails) is answered naming the file.
TEST(InternalizeAsset, ARaceOrAFailedFlushNamesTheFile) {
    struct Case {
        const char* name;
        std::string source;  // "web" or "absolute"
        bool taken_away;     // the download removed while it comes
        std::optional<int> flush_error;
        // The error is checked by its two ends because the temporary name has a part after the id
        // that the test cannot foresee. Where the whole message is known it stands in "ends", and
        // the empty "starts" matches anything.
        std::string starts, ends;  // of the error
    };
    const std::vector<Case> cases = {
        {"the download taken away while it comes", "web", true, std::nullopt,
         "Cannot move \"resources/.download-" + ID_A + "-",
         ".part\" to \"resources/web_" + ID_A + ".png\": No such file or directory (os error 2)"},
        {"a download whose flush fails", "web", false, EIO, "",
         "Cannot write \"resources/web_" + ID_A + ".png\": Input/output error (os error 5)"},
        {"a copy whose flush fails", "absolute", false, EIO, "",
         "Cannot write \"resources/cat_" + ID_A + ".png\": Input/output error (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        TlsServer server(project.outside());
        // The route runs while the import waits for its answer, when the temporary file is already
        // in "resources". Removing it there makes the later move fail with "No such file or
        // directory". The handler refers to the project, which is declared before the server and
        // so outlives it.
        server.route("/cat.png", [&](TlsServer&) {
            if (c.taken_away)
                for (const auto& entry : fs::directory_iterator(project.path() / "resources"))
                    if (entry.path().filename().string().starts_with(".download-")) fs::remove(entry.path());
            return TlsServer::response(200, "OK", "meow");
        });
        const fs::path cat = project.write_outside("cat.png", "meow");
        project.put_record(image_record(ID_A, c.source == "web" ? server.url("/cat.png") : cat.string(), c.source));
        assets::DownloadOptions options;
        options.ca_file = server.certificate_file();
        // Optional, so that the case without a flush error runs with no fault in place.
        std::optional<util::WriteFaultScope> failing;
        if (c.flush_error) failing.emplace(util::WriteStep::sync_placed, *c.flush_error);
        auto refused = assets::internalize_asset(project.path(), ID_A, options);
        // The fault ends here, before the checks, so that it covers the import alone.
        failing.reset();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with(c.starts)) << refused.error();
        EXPECT_TRUE(refused.error().ends_with(c.ends)) << refused.error();
        EXPECT_EQ(assets::load_asset(project.path(), ID_A)->source, c.source);
        EXPECT_TRUE(fs::is_empty(project.path() / "resources"));
    }
}

TEST(InternalizeAsset, ACommitAfterTheRecordChangedIsRefused) {
    ProjectFolder project;
    project.put_record(image_record(ID_A, "https://example.com/a.png", "web"));
    auto begun = assets::begin_internalize(project.path(), ID_A);
    ASSERT_TRUE(begun);
    // The import remembers what the record said at the start, which lets the second half notice a
    // change made in between.
    const auto import = std::get<assets::WebImport>(*begun);
    project.write(import.temp_file.lexically_relative(project.path()).string(), "body");
    ASSERT_TRUE(assets::rename_asset(project.path(), ID_A, "x"));  // a title change is fine
    // The record now names another address. Finishing the import would put the picture of the old
    // address in place of the one chosen since.
    project.put_record(image_record(ID_A, "https://example.com/other.png", "web"));
    EXPECT_EQ(assets::finish_web_import(project.path(), import).error(),
              "Asset " + ID_A + " changed while it was downloading; the download was discarded");
    // The refused download is removed too, since nothing would come back for it.
    EXPECT_FALSE(fs::exists(import.temp_file));
}

TEST(ExternalizeAsset, CopiesOutAndRepointsTheRecord) {
    ProjectFolder project;
    const fs::path payload = project.write("resources/a.png", "bytes");
    project.put_record(image_record(ID_A, "resources/a.png"));
    // The target has no extension and this test makes no "export" folder: the operation adds the
    // payload's ".png", giving "cover.png", and sees to the folder.
    const fs::path target = project.outside() / "export" / "cover";

    auto record = assets::externalize_asset(project.path(), ID_A, target.string(), true);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->source, "absolute");
    EXPECT_EQ(record->path, target.string() + ".png");
    EXPECT_EQ(project.read(target.string() + ".png"), "bytes");
    // The last argument asks for the resource to go once it is copied; the next test passes false
    // and keeps it.
    EXPECT_FALSE(fs::exists(payload));
}

TEST(ExternalizeAsset, IntoTheProjectTheAssetStaysRelative) {
    ProjectFolder project;
    const fs::path payload = project.write("resources/a.png", "bytes");
    project.put_record(image_record(ID_A, "resources/a.png"));
    // The target is given as an absolute path, as the operation demands, yet it lies in the
    // project, so the record stores it as "art/a.png". That way the record stays valid if the
    // project folder moves.
    auto record = assets::externalize_asset(project.path(), ID_A, (project.path() / "art/a.png").string(), false);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->source, "relative");
    EXPECT_EQ(record->path, "art/a.png");
    EXPECT_TRUE(fs::exists(payload));
}

TEST(ExternalizeAsset, OntoItsOwnPathTheFileIsKeptWhole) {
    ProjectFolder project;
    const fs::path payload = project.write("resources/a.png", "precious bytes");
    project.put_record(image_record(ID_A, "resources/a.png"));
    // Source and target are one file and removal is asked for, so both steps could destroy the
    // only copy: opening the target for writing could empty it, and the removal would delete it.
    auto record = assets::externalize_asset(project.path(), ID_A, payload.string(), true);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(project.read(payload), "precious bytes");
    EXPECT_EQ(record->path, "resources/a.png");
}

TEST(ExternalizeAsset, Refusals) {
    ProjectFolder project;
    project.put_record(image_record(ID_A, "resources/a.png"));
    // The file art/b.png does not exist either, but the answer is about the folder: whether the
    // asset lies in "resources" is checked before whether its file is there.
    project.put_record(image_record(ID_B, "art/b.png"));
    // ID_C gets a real payload so that its relative target is the only thing left to refuse.
    project.write("resources/c.png", "c");
    project.put_record(image_record(ID_C, "resources/c.png"));
    const std::string target = (project.outside() / "x.png").string();
    EXPECT_EQ(assets::externalize_asset(project.path(), ID_A, target, false).error(),
              "Source file does not exist: resources/a.png");
    EXPECT_EQ(assets::externalize_asset(project.path(), ID_B, target, false).error(),
              "Asset is not a resources/ relative asset");
    EXPECT_EQ(assets::externalize_asset(project.path(), ID_C, "exports/c.png", false).error(),
              "The export target must be an absolute path: exports/c.png");
    EXPECT_TRUE(fs::exists(project.path() / "resources/c.png"));
}

// A payload that is no file to copy (a folder, a FIFO) is named with the place it was to go.
TEST(ExternalizeAsset, APayloadThatCannotBeCopiedIsNamedWithItsTarget) {
    ProjectFolder project;
    fs::create_directories(project.path() / "resources" / "folder.png");
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here: a copy
    // that opened it without first looking at its type would hang the test.
    ASSERT_EQ(::mkfifo((project.path() / "resources" / "fifo.png").c_str(), 0600), 0);
    for (const char* name : {"folder.png", "fifo.png"}) {
        SCOPED_TRACE(name);
        project.put_record(image_record(ID_A, std::string("resources/") + name));
        const fs::path target = project.outside() / name;
        auto refused = assets::externalize_asset(project.path(), ID_A, target.string(), false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Cannot copy \"resources/" + std::string(name) + "\" to \"" + target.string() +
                                       "\": Invalid argument (os error 22)");
        // The refusal must come without an empty target file being left behind.
        EXPECT_FALSE(fs::exists(target));
    }
}

// A disk that fills up (a small tmpfs of the test's own: it stops root too) while a picture is
// copied in: both files are named, and no part of the copy stays.
TEST(InternalizeAsset, AFullDiskNamesTheCopyItStopped) {
    // The disk holds 256 KiB and the picture has 512 KiB, so the copy cannot fit however little
    // the record and the folders take.
    test_support::SmallTmpfs disk(std::size_t{256} << 10);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    // The picture lies in a folder of its own off the small disk, so only the copy runs out of
    // room. The project on that disk is then built by hand, because ProjectFolder is not given a
    // place to use.
    ProjectFolder elsewhere;
    const fs::path big = elsewhere.write_outside("big.png", std::string(std::size_t{512} << 10, 'x'));
    const fs::path project = disk / "novel";
    fs::create_directories(project / "resources");
    test_support::write_file(project / "AssetMetadata" / (ID_A + ".json"),
                             image_record(ID_A, big.string(), "absolute").to_json());
    auto refused = assets::internalize_asset(project, ID_A);
    ASSERT_FALSE(refused);
    // The system's reason for the stopped copy (tmpfs may answer an I/O error) follows the names.
    EXPECT_TRUE(
        refused.error().starts_with("Cannot copy \"" + big.string() + "\" to \"resources/big_" + ID_A + ".png\": "))
        << refused.error();
    EXPECT_TRUE(fs::is_empty(project / "resources"));
}

TEST(SaveImageBinary, StoresThePastedBytesAsANewImage) {
    ProjectFolder project;
    // The folder is taken away first: saving a pasted image has to make "resources" if it is
    // missing.
    fs::remove_all(project.path() / "resources");
    auto record = assets::save_image_binary(project.path(), {0x89, 'P', 'N', 'G'}, "png");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->path, "resources/" + record->id + ".png");
    // The first 8 characters of the id make the title, enough to tell one pasted image from
    // another.
    EXPECT_EQ(record->title, "Pasted Image " + record->id.substr(0, 8));
    EXPECT_EQ(record->asset_type, "image");
    // "P" is not a hex digit, so the escape stops at 89 and the text is the four bytes that were
    // passed in.
    EXPECT_EQ(project.read(project.path() / record->path), "\x89PNG");
    EXPECT_EQ(assets::load_asset(project.path(), record->id)->path, record->path);
    auto upper = assets::save_image_binary(project.path(), {1}, "JPEG2000");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->path, "resources/" + upper->id + ".JPEG2000");  // used as given
}

TEST(SaveImageBinary, TheExtensionIsAShortRunOfLettersAndDigits) {
    ProjectFolder project;
    // "abcdefghijk" has 11 letters, one over the limit, and the full-width letters are not ASCII.
    // The last entry needs its explicit length of 3: without it the string would end at the NUL
    // and be "p", which is a valid extension.
    for (const std::string& ext :
         std::vector<std::string>{"", "p/ng", "../x", "a.b", "abcdefghijk", "ｐｎｇ", "png ", std::string("p\0g", 3)}) {
        SCOPED_TRACE(ext);
        auto record = assets::save_image_binary(project.path(), {1}, ext);
        ASSERT_FALSE(record);
        EXPECT_NE(record.error().find("use 1 to 10 ASCII letters or digits"), std::string::npos);
    }
    // The extension becomes part of a file name, so it is checked before a payload or a record is
    // written.
    EXPECT_TRUE(fs::is_empty(project.path() / "resources"));
    EXPECT_TRUE(fs::is_empty(project.path() / "AssetMetadata"));
}

TEST(ExtensionFromUrlOrType, Table) {
    struct Case {
        const char* url;
        const char* type;
        const char* ext;
    };
    // The query is cut off first, then the last segment is taken and its extension lower-cased:
    // "x.tar.GZ?a.b/c.d" gives "gz", untouched by the slash and dots after "?". A leading dot
    // alone, as in ".hidden" or "..", makes no extension. Without a usable one the type decides,
    // mp4 for video and png for image. "jpeg2000" falls back as well, although save_image_binary
    // takes it when given, and an address without a path yields the end of its host name.
    const Case cases[] = {
        {"https://example.com/a/Photo.JPG?size=large", "image", "jpg"},
        {"https://example.com/a/clip", "video", "mp4"},
        {"https://example.com/a/clip", "image", "png"},
        {"https://example.com/scan.jpeg2000", "image", "png"},
        {"https://example.com", "image", "com"},
        {"https://example.com/", "image", "com"},
        {"https://example.com/.hidden", "image", "png"},
        {"https://example.com/a/..", "video", "mp4"},
        {"https://example.com/cover.webp", "image", "webp"},
        {"https://example.com/x.tar.GZ?a.b/c.d", "image", "gz"},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::extension_from_url_or_type(c.url, c.type), c.ext) << c.url;
}

}  // namespace
