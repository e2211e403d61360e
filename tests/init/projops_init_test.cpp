/*
 * Creates and renames project folders inside temporary directories and judges the outcome by what
 * is left on disk as well as by the returned result. The tests build a project with create_project
 * or write its record by hand, call the operation under test, then read the folder back through
 * tree, read_file and read_metadata. Where a call must fail, its message is compared, and several
 * of those tests also check that the files already there kept their bytes.
 */
#include "init/init.hpp"

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "types/project_metadata.hpp"
#include "util/atomic_write.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using init::create_project;
using init::rename_project;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using types::ProjectMetadata;

namespace {

// Paths are relative to root and folders get a trailing slash, so an empty folder and a file of
// the same name give different entries. The sort is needed because directory iteration has no
// fixed order.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A record that does not parse is reported as a non-fatal failure and replaced by a default one,
// so the calling test runs on and may report further mismatches that follow from the first.
ProjectMetadata read_metadata(const fs::path& project) {
    auto metadata = ProjectMetadata::from_json(read_file(project / "project.json.zarn"));
    EXPECT_TRUE(metadata.has_value()) << metadata.error();
    return metadata.value_or(ProjectMetadata{});
}

// A local stamp ends in a numeric offset such as +09:00, which is six characters, so its sign
// stands at size() - 6. The size check comes first because a shorter text would make that index
// wrap around. Being an ASSERT, it leaves this helper but not the calling test.
void expect_local_timestamp(const std::string& text) {
    EXPECT_TRUE(util::parse_rfc3339(text).has_value()) << text;
    EXPECT_FALSE(text.ends_with("Z")) << text;
    ASSERT_GE(text.size(), 6u);
    EXPECT_TRUE(text[text.size() - 6] == '+' || text[text.size() - 6] == '-') << text;
}

}  // namespace

TEST(CreateProject, LaysOutTheFolderTreeAndItsFiles) {
    TempDir dir;
    // The two parent folders do not exist yet, so creation has to make the whole chain.
    fs::path project = dir.path() / "deep" / "er" / "novel";
    ASSERT_TRUE(create_project(project, "夜の駅").has_value());

    // The bind's file is named by a generated id, so the name is taken from the folder's first
    // entry. The tree comparison that follows fails if binds holds a second file.
    auto bind_file = fs::directory_iterator(project / "binds")->path();
    std::string bind_id = bind_file.stem().string();
    // The order is that of the bytes, in which the capital A of AssetMetadata sorts before the
    // lower-case names.
    EXPECT_EQ(tree(project), (std::vector<std::string>{"AssetMetadata/", "binds/", "binds/" + bind_id + ".json",
                                                       "nodes/", "project.json.zarn", "resources/"}));

    ProjectMetadata metadata = read_metadata(project);
    // The text is compared byte for byte, which fixes the member order, the two-space indent and
    // the absence of a final newline. The generated id and stamps cannot be known beforehand and
    // are spliced in from the parsed record.
    EXPECT_EQ(read_file(project / "project.json.zarn"),
              "{\n  \"id\": \"" + metadata.id +
                  "\",\n  \"software\": \"ostrel-novelist\",\n  \"version\": \"0.1.0\",\n"
                  "  \"name\": \"夜の駅\",\n  \"created_at\": \"" +
                  metadata.created_at + "\",\n  \"updated_at\": \"" + metadata.updated_at + "\"\n}");
    EXPECT_EQ(read_file(bind_file), "{\n  \"id\": \"" + bind_id +
                                        "\",\n  \"name\": \"Main Bind\",\n  \"nodes\": {},\n  \"edges\": [],\n"
                                        "  \"primary_asset_ids\": []\n}");
    for (const auto& id : {metadata.id, bind_id}) {
        EXPECT_TRUE(util::is_canonical_uuid(id)) << id;
        EXPECT_EQ(util::parse_uuid(id)->version(), 7);
    }
    EXPECT_NE(metadata.id, bind_id);
    expect_local_timestamp(metadata.created_at);
    expect_local_timestamp(metadata.updated_at);
}

TEST(CreateProject, KeepsAnExistingFolderAndWhatItHolds) {
    TempDir dir;
    // The picture lies in resources, one of the folders that creation makes itself, so this covers
    // a folder that is already there and not empty.
    write_file(dir.path() / "resources" / "cover.png", "png");
    ASSERT_TRUE(create_project(dir.path(), "n").has_value());
    EXPECT_EQ(read_file(dir.path() / "resources" / "cover.png"), "png");
    EXPECT_TRUE(fs::is_directory(dir.path() / "nodes"));
    EXPECT_FALSE(fs::exists(dir.path() / "ui_state.json"));
    EXPECT_FALSE(fs::exists(dir.path() / ".lock"));
}

TEST(CreateProject, RefusesAFolderThatAlreadyHoldsAProject) {
    TempDir dir;
    ASSERT_TRUE(create_project(dir.path(), "first").has_value());
    // The second call uses another name, so a record written again would differ from these bytes
    // even if its id and stamps were left alone.
    std::string before = read_file(dir.path() / "project.json.zarn");
    auto again = create_project(dir.path(), "second");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "A project already exists at " + dir.path().string() + " (it holds project.json.zarn)");
    EXPECT_EQ(read_file(dir.path() / "project.json.zarn"), before);
    // One entry in binds shows that the refused call did not add a bind of its own before it
    // failed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "binds"), fs::directory_iterator()), 1);
}

TEST(CreateProject, AFileInTheWayFailsWithTheSystemTextNamingTheFolder) {
    TempDir dir;
    // A plain file stands where a parent folder is needed, so the system answers ENOTDIR, which is
    // 20 on Linux. The message names the folder that was asked for, not the file that blocks it.
    write_file(dir.path() / "taken", "x");
    auto made = create_project(dir.path() / "taken" / "novel", "n");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "Cannot create folder \"" + (dir.path() / "taken" / "novel").string() +
                                "\": Not a directory (os error 20)");
}

TEST(RenameProject, TwiceKeepsIdentityAndMovesUpdatedAtForward) {
    TempDir dir;
    ASSERT_TRUE(create_project(dir.path(), "first").has_value());
    ProjectMetadata created = read_metadata(dir.path());
    std::string previous = created.updated_at;
    // The second pass is compared with the stamp of the first rename, not with that of the
    // creation, because previous moves along at the end of the loop.
    for (std::string name : {"二番目", "third 'quoted'"}) {
        // The stamps come from the wall clock: let it move past the last one first.
        ASSERT_TRUE(test_support::eventually(
            [&] { return *util::parse_rfc3339(util::rfc3339_local_now()) > *util::parse_rfc3339(previous); }));
        ASSERT_TRUE(rename_project(dir.path(), name).has_value());
        ProjectMetadata renamed = read_metadata(dir.path());
        EXPECT_EQ(renamed.name, name);
        EXPECT_EQ(renamed.id, created.id);
        EXPECT_EQ(renamed.created_at, created.created_at);
        // The stamps are compared as parsed times, not as texts. The wait before the rename is
        // what allows a strict comparison: without it two stamps could fall on the same tick of
        // the clock.
        EXPECT_GT(*util::parse_rfc3339(renamed.updated_at), *util::parse_rfc3339(previous));
        previous = renamed.updated_at;
    }
}

// Members the record does not read survive, even one holding a repeated key, which the record
// reader skips and the rename resolves as the typed readers do (the later value).
TEST(RenameProject, KeepsMembersItDoesNotKnow) {
    TempDir dir;
    write_file(dir.path() / "project.json.zarn",
               R"({"id": "p", "theme": {"dark": false, "size": 1.0, "dark": true}, "software": "s", "version": "0.1.0",
                   "name": "old", "created_at": "c", "updated_at": "u", "extra": [1, 2]})");
    ASSERT_TRUE(rename_project(dir.path(), "new").has_value());
    std::string text = read_file(dir.path() / "project.json.zarn");
    // The repeated "dark" keeps its first place, ahead of "size", and takes the later value true.
    // The size stays 1.0, so the rename does not turn floats into integers.
    EXPECT_TRUE(text.starts_with("{\n  \"id\": \"p\",\n  \"theme\": {\n    \"dark\": true,\n    \"size\": 1.0\n  },"))
        << text;
    EXPECT_NE(text.find("\"name\": \"new\""), std::string::npos);
    EXPECT_NE(text.find("\"extra\": [\n    1,\n    2\n  ]"), std::string::npos);
    // The old stamp "u" is no valid time, yet the rename succeeds and replaces it.
    EXPECT_EQ(text.find("\"updated_at\": \"u\""), std::string::npos);
}

TEST(RenameProject, Failures) {
    TempDir dir;
    EXPECT_EQ(rename_project(dir.path(), "x").error(), "project.json.zarn not found");

    const std::string lacking_software =
        R"({"id": "p", "version": "0.1.0", "name": "n", "created_at": "c", "updated_at": "u"})";
    // The record lacks one required member, so the rename must fail while reading it, before the
    // file is touched; the last check compares the bytes.
    write_file(dir.path() / "project.json.zarn", lacking_software);
    auto missing = rename_project(dir.path(), "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("missing field `software`")) << missing.error();
    EXPECT_TRUE(missing.error().ends_with(" in \"project.json.zarn\"")) << missing.error();
    EXPECT_EQ(read_file(dir.path() / "project.json.zarn"), lacking_software);
}

TEST(RenameProject, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    ASSERT_TRUE(create_project(dir.path(), "kept").has_value());
    std::string before = read_file(dir.path() / "project.json.zarn");
    {
        // The fault makes the write step fail with ENOSPC, which is 28 on Linux. The braces limit
        // it to this one rename.
        util::WriteFaultScope fault(util::WriteStep::write, ENOSPC);
        auto renamed = rename_project(dir.path(), "lost");
        ASSERT_FALSE(renamed.has_value());
        EXPECT_EQ(renamed.error(), "Cannot write \"project.json.zarn\": No space left on device (os error 28)");
    }
    EXPECT_EQ(read_file(dir.path() / "project.json.zarn"), before);
}

TEST(CreateProject, AFileWhereAProjectFolderBelongsIsRefusedBeforeAnythingIsWritten) {
    // The four names are the folders creation lays out. Each gets a fresh directory, so one
    // refusal cannot influence the next, and the trace adds the name to a failure.
    for (const char* name : {"nodes", "binds", "AssetMetadata", "resources"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir.path() / name, "a plain file");
        auto made = create_project(dir.path(), "n");
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), "\"" + (dir.path() / name).string() + "\" exists and is not a folder");
        // The missing record shows that the folder names are checked before the record is written.
        EXPECT_FALSE(fs::exists(dir.path() / "project.json.zarn"));
        EXPECT_EQ(read_file(dir.path() / name), "a plain file");
    }
}
