// A payload change replaces or removes files: the copy an export lands over, the previous
// payload a reconnect leaves. Each goes the way of a removal, and what stays is said.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <functional>

#include "assets/sources.hpp"
#include "project_fixture.hpp"
#include "support/process_log.hpp"
#include "types/bind.hpp"

namespace {

using namespace assets_test;

// A project with a picture to export (ID_A), a chapter shown by the main bind (ID_B, its node file
// and record), and another shown picture (ID_C).
class PayloadReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        project_.write("project.json.zarn", R"({"name":"p"})");
        project_.write("resources/a.png", "picture");
        project_.put_record(image_record(ID_A, "resources/a.png"));
        auto chapter = image_record(ID_B, "nodes/" + ID_B + ".json", "managed");
        chapter.asset_type = "text";
        project_.put_record(chapter);
        project_.write("nodes/" + ID_B + ".json", R"({"id":"x","format_version":1,"content":{}})");
        project_.write("binds/main.json", one_node_bind(ID_B));
        project_.write("resources/c.png", "another");
        project_.put_record(image_record(ID_C, "resources/c.png"));
    }
    ProjectFolder project_;
};

// A save dialog may point inside the project and confirm "replace": what the project keeps stays.
TEST_F(PayloadReplacement, AnExportOverAFileTheProjectKeepsIsRefusedNamingIt) {
    const std::vector<std::string> targets = {
        "binds/main.json", "nodes/" + ID_B + ".json", "AssetMetadata/" + ID_B + ".json",
        "resources/c.png", "project.json.zarn",       "config/convert.json"};
    for (const auto& relative : targets) {
        SCOPED_TRACE(relative);
        const fs::path target = project_.path() / relative;
        const bool existed = fs::exists(target);
        const std::string before = existed ? project_.read(target) : "";
        auto refused = assets::externalize_asset(project_.path(), ID_A, target.string(), true);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("Refusing to replace \"" + relative + "\": ")) << refused.error();
        EXPECT_EQ(existed ? project_.read(target) : "", before);
        EXPECT_EQ(fs::exists(target), existed);
        EXPECT_EQ(project_.read(project_.path() / "resources/a.png"), "picture");
    }
    EXPECT_FALSE(fs::exists(project_.path() / "config")) << "no folder made for a refused target";
    // A file there that nothing keeps is the writer's to replace.
    project_.write("resources/free.png", "old");
    auto replaced =
        assets::externalize_asset(project_.path(), ID_A, (project_.path() / "resources/free.png").string(), true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(replaced->path, "resources/free.png");
    EXPECT_EQ(project_.read(project_.path() / "resources/free.png"), "picture");
    EXPECT_FALSE(fs::exists(project_.path() / "resources/a.png"));
}

// A record in the trash may still come back: its payload is kept by every change but the emptying
// of the trash, and a refusal names the record.
TEST_F(PayloadReplacement, ATrashedRecordKeepsItsPayload) {
    const std::string ID_T = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5e";
    auto trashed = image_record(ID_T, "resources/t.png");
    trashed.is_trashed = true;
    project_.put_record(trashed);
    project_.write("resources/t.png", "in the trash");
    auto refused =
        assets::externalize_asset(project_.path(), ID_A, (project_.path() / "resources/t.png").string(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Refusing to replace \"resources/t.png\": AssetMetadata/" + ID_T + ".json names it");
    EXPECT_EQ(project_.read(project_.path() / "resources/t.png"), "in the trash");

    // The live record's payload, which the trashed one names too.
    const fs::path photo = project_.write_outside("photo.png", "new");
    const std::vector<std::pair<const char*, std::function<Result<assets::PayloadChange>()>>> removals = {
        {"reconnect", [&] { return assets::reconnect_asset(project_.path(), ID_A, photo.string(), true); }},
        {"externalize",
         [&] {
             return assets::externalize_asset(project_.path(), ID_A, (project_.outside() / "out.png").string(), true);
         }},
    };
    for (const auto& [name, change] : removals) {
        SCOPED_TRACE(name);
        project_.put_record(image_record(ID_A, "resources/a.png"));
        trashed.path = "resources/a.png";
        project_.put_record(trashed);
        auto changed = change();
        ASSERT_TRUE(changed) << changed.error();
        EXPECT_EQ(project_.read(project_.path() / "resources/a.png"), "picture");
    }
}

// A file outside the project that another record names is that record's picture.
TEST_F(PayloadReplacement, AnExportOntoAnOutsideFileARecordNamesIsRefusedNamingIt) {
    const std::string ID_D = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5f";
    const fs::path theirs = project_.write_outside("theirs.png", "another record's");
    project_.put_record(image_record(ID_D, theirs.string(), "absolute"));
    auto refused = assets::externalize_asset(project_.path(), ID_A, theirs.string(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Refusing to replace \"" + theirs.string() + "\": AssetMetadata/" + ID_D + ".json names it");
    EXPECT_EQ(project_.read(theirs), "another record's");
    EXPECT_EQ(project_.read(project_.path() / "resources/a.png"), "picture");
}

// A folder is no file to export to: neither a hidden file in it nor one beside it is written.
TEST_F(PayloadReplacement, AnExportOntoAFolderIsRefused) {
    fs::create_directories(project_.outside() / "album");
    for (const fs::path& target :
         {project_.path() / "resources" / "", project_.outside() / "album" / "", project_.outside() / "album"}) {
        SCOPED_TRACE(target.string());
        auto refused = assets::externalize_asset(project_.path(), ID_A, target.string(), true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The export target is a folder: " + target.string());
    }
    EXPECT_FALSE(fs::exists(project_.path() / "resources" / ".png"));
    EXPECT_FALSE(fs::exists(project_.outside() / "album" / ".png"));
    EXPECT_FALSE(fs::exists(project_.outside() / "album.png"));
    EXPECT_EQ(project_.read(project_.path() / "resources/a.png"), "picture");
}

// A typo, a file moved away or a dangling link: the record may point there, but the previous
// payload is then the only copy. Kept and said so; refused when its removal was asked for.
TEST_F(PayloadReplacement, AReconnectToNothingKeepsThePreviousPayload) {
    const fs::path previous = project_.path() / "resources/a.png";
    const fs::path missing = project_.outside() / "moved-away.png";
    const fs::path record_file = project_.path() / "AssetMetadata" / (ID_A + ".json");
    const std::string record_before = project_.read(record_file);
    auto refused = assets::reconnect_asset(project_.path(), ID_A, missing.string(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot reconnect asset " + ID_A + " to \"" + missing.string() +
                                   "\" and remove \"resources/a.png\": nothing is there, so that file would be the "
                                   "picture's only copy");
    EXPECT_EQ(project_.read(record_file), record_before);

    auto kept = assets::reconnect_asset(project_.path(), ID_A, missing.string(), std::nullopt);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->path, missing.string());
    EXPECT_EQ(kept->note, "\"resources/a.png\" was kept: nothing is at \"" + missing.string() + "\"");
    EXPECT_EQ(kept->to_value()["note"], *kept->note);
    EXPECT_EQ(project_.read(previous), "picture");
}

// A "resources" folder of its own file system, made read-only once the payloads are in: the
// record changes, the previous payload cannot go.
class ReadOnlyResources : public PayloadReplacement {
protected:
    void SetUp() override {
        PayloadReplacement::SetUp();
        resources_ = project_.path() / "resources";
        if (::mount("tmpfs", resources_.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount";
        project_.write("resources/a.png", "picture");
        project_.write("resources/c.png", "another");
        ASSERT_EQ(::mount(nullptr, resources_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(resources_.c_str(), MNT_DETACH);
    }
    fs::path resources_;
    bool mounted_ = false;
};

// The removal is best effort: the changed record is the answer (a retry would be refused as "not
// a resources/ relative asset"), and the file that stayed is logged and noted.
TEST_F(ReadOnlyResources, AFailedRemovalAnswersTheChangedRecordAndSaysWhichFileStayed) {
    const fs::path photo = project_.write_outside("photo.png", "new");
    const test_support::LogMark mark;
    auto reconnected = assets::reconnect_asset(project_.path(), ID_A, photo.string(), std::nullopt);
    ASSERT_TRUE(reconnected) << reconnected.error();
    EXPECT_EQ(reconnected->path, photo.string());
    ASSERT_TRUE(reconnected->note);
    EXPECT_TRUE(reconnected->note->starts_with("Cannot remove \"resources/a.png\": ")) << *reconnected->note;
    EXPECT_NE(mark.text().find("Cannot remove \"resources/a.png\""), std::string::npos) << mark.text();

    const fs::path target = project_.outside() / "c.png";
    auto exported = assets::externalize_asset(project_.path(), ID_C, target.string(), true);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->path, target.string());
    ASSERT_TRUE(exported->note);
    EXPECT_TRUE(exported->note->starts_with("Cannot remove \"resources/c.png\": ")) << *exported->note;
    EXPECT_EQ(project_.read(target), "another");
}

}  // namespace
