/*
 * Runs the bind and node operations against real files in a temporary project folder. The listing
 * tests show how binds are found, how the trash file and a main bind are made when needed, and how
 * files that cannot be read are passed over. The others cover loading and saving a bind, which
 * both normalise its nodes, and renaming a node through the metadata file whose name ends in its
 * id. File contents and folder listings are compared as well as return values, so unwanted writes
 * show up too.
 */
#include "binds/binds.hpp"
#include "nodes/nodes.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.hpp"
#include "types/asset.hpp"
#include "types/uuid_filename.hpp"
#include "util/atomic_write.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using nodes::rename_node;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using types::AssetMetadata;
using types::BindDescriptor;
using types::extract_uuid_from_filename;
using types::ProjectBind;
using types::VirtualNode;

namespace {

// Compared byte for byte with the file on disk, so the indentation, the key order, the spelling of
// the id and the absence of a final newline all matter.
const std::string TRASH_TEXT =
    "{\n  \"id\": \"trush\",\n  \"name\": \"Trash\",\n  \"nodes\": {},\n  \"edges\": [],\n  \"primary_asset_ids\": "
    "[]\n}";

// Directory iteration has no defined order, hence the sort. Subfolders are named but not entered,
// and the folder must exist, or the iterator throws.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The match is exact and includes the case, so "Ready" falls back to "wip" just as an empty,
// unknown or absent state does.
TEST(NormalizeExportState, KnownStatesStayEverythingElseIsWip) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"wip", "wip"},
        {"ready", "ready"},
        {"outline", "outline"},
        {"exclude", "exclude"},
        {"candidate", "candidate"},
        {"Ready", "wip"},
        {"", "wip"},
        {"done", "wip"},
        {std::nullopt, "wip"},
    };
    for (const auto& [state, expected] : cases) EXPECT_EQ(binds::normalize_export_state(state), expected);
}

TEST(ListBinds, AProjectWithoutBindsGetsTheFolderTrashAndAMainBind) {
    TempDir dir;
    auto listed = binds::list_binds(dir.path());
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Main Bind");
    // The id is generated anew for each project, so the test can check its form but not its value.
    EXPECT_TRUE(util::is_canonical_uuid((*listed)[0].id));
    EXPECT_EQ(read_file(dir.path() / "binds" / "trush.json"), TRASH_TEXT);
    // The expected order holds for whatever id was made: a canonical UUID starts with a digit or a
    // letter from a to f, which sorts before the "t" of the trash file.
    EXPECT_EQ(names_in(dir.path() / "binds"), (std::vector<std::string>{(*listed)[0].id + ".json", "trush.json"}));
    // The second listing finds the same bind and makes nothing new.
    EXPECT_EQ(*binds::list_binds(dir.path()), *listed);
    EXPECT_EQ(names_in(dir.path() / "binds").size(), 2u);
}

// Ids and names come from the content of a file, so plot.json is listed as "from-content". The
// trash is hidden by that id too: trush.json appears once its content has another id, while
// elsewhere.json is hidden because it carries the id "trush". Files whose extension is not exactly
// .json, files in subfolders and files that do not parse are left out.
TEST(ListBinds, WhatIsListedAndWhatIsNot) {
    TempDir dir;
    fs::path folder = dir.path() / "binds";
    write_file(folder / "trush.json", R"({"id": "renamed-trash", "name": "Old Trash"})");
    write_file(folder / "elsewhere.json", R"({"id": "trush", "name": "Hidden"})");
    write_file(folder / "plot.json", R"({"id": "from-content", "name": "Plot"})");
    write_file(folder / "upper.JSON", R"({"id": "upper", "name": "U"})");
    write_file(folder / "bare", R"({"id": "bare", "name": "B"})");
    write_file(folder / "sub" / "deep.json", R"({"id": "deep", "name": "D"})");
    write_file(folder / "broken.json", "{");

    auto listed = binds::list_binds(dir.path());
    ASSERT_TRUE(listed.has_value());
    // The sort by id makes the comparison independent of the order in which the folder was read.
    std::sort(listed->begin(), listed->end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(*listed, (std::vector<BindDescriptor>{{"from-content", "Plot"}, {"renamed-trash", "Old Trash"}}));
    EXPECT_EQ(read_file(folder / "broken.json"), "{");
    // Loading goes by file name, so the id from the content is not found.
    EXPECT_EQ(binds::load_bind(dir.path(), "from-content").error(), "Bind from-content.json not found");
}

// Only the trash reads: the listing goes on with a new main bind and names the bind file it
// could not read, which stays as it was; a folder named like a bind file is no bind file.
TEST(ListBinds, OnlyTrashAndABindThatCannotBeReadGetAMainBindBesideIt) {
    TempDir dir;
    write_file(dir.path() / "binds" / "trush.json", TRASH_TEXT);
    write_file(dir.path() / "binds" / "bad.json", "not json");
    fs::create_directories(dir.path() / "binds" / "e.json");
    std::vector<std::string> unreadable;
    auto listed = binds::list_binds(dir.path(), &unreadable);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Main Bind");
    // The message names the file relative to the project. The text "not json" begins like null, so
    // parsing stops at the "o" in column 2. The folder e.json adds no message of its own.
    EXPECT_EQ(unreadable, std::vector<std::string>{"expected ident at line 1 column 2 in \"binds/bad.json\""});
    EXPECT_EQ(names_in(dir.path() / "binds"),
              (std::vector<std::string>{listed->front().id + ".json", "bad.json", "e.json", "trush.json"}));
    EXPECT_EQ(read_file(dir.path() / "binds" / "bad.json"), "not json");
    // The next listing finds the main bind it made.
    EXPECT_EQ(*binds::list_binds(dir.path()), *listed);
}

// Read-only media: the trash, never listed, cannot be written; the listing stands, and the
// first listing that can write the trash does.
TEST(ListBinds, ATrashThatCannotBeWrittenLeavesTheListingAsItIs) {
    TempDir dir;
    write_file(dir.path() / "binds" / "plot.json", R"({"id": "plot", "name": "Plot"})");
    {
        // While this object lives, creating the temporary file of an atomic write fails with
        // EROFS. The inner block ends its life, so the listing after it can write again. plot.json
        // has to be written before this point.
        util::WriteFaultScope read_only(util::WriteStep::create_temp, EROFS);
        auto listed = binds::list_binds(dir.path());
        ASSERT_TRUE(listed.has_value()) << listed.error();
        EXPECT_EQ(*listed, (std::vector<BindDescriptor>{{"plot", "Plot"}}));
        // Neither the trash nor a leftover temporary file may appear after the failed write.
        EXPECT_EQ(names_in(dir.path() / "binds"), (std::vector<std::string>{"plot.json"}));
    }
    EXPECT_EQ(*binds::list_binds(dir.path()), (std::vector<BindDescriptor>{{"plot", "Plot"}}));
    EXPECT_EQ(read_file(dir.path() / "binds" / "trush.json"), TRASH_TEXT);
}

TEST(LoadAndSaveBind, NormaliseNodesAndRefuseIdsThatAreNotOneName) {
    TempDir dir;
    write_file(dir.path() / "binds" / "b1.json",
               R"({"id": "b1", "name": "B", "nodes": {"n1": {"id": "n1", "link_type": "ref", "export_state": "Ready"},
                   "n2": {"id": "n2", "export_state": "candidate"}}})");
    auto loaded = binds::load_bind(dir.path(), "b1");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // On loading, the link type "ref" becomes "primary" and the state "Ready" becomes "wip". Node
    // n2 shows that a missing link type is filled in the same way, while a known state is kept.
    EXPECT_EQ(loaded->nodes.at("n1"), (VirtualNode{"n1", std::nullopt, "primary", "wip"}));
    EXPECT_EQ(loaded->nodes.at("n2"), (VirtualNode{"n2", std::nullopt, "primary", "candidate"}));
    EXPECT_NE(read_file(dir.path() / "binds" / "b1.json").find("\"ref\""), std::string::npos);  // not rewritten

    // This node has an empty link type and no export state, so the values read back below show
    // that saving normalises too.
    ProjectBind fresh{"b2", "Second", {{"x", VirtualNode{"x", "a", "", std::nullopt}}}, {}, {}};
    // With the folder gone, save_bind has to create it before it can write the file.
    fs::remove_all(dir.path() / "binds");
    ASSERT_TRUE(binds::save_bind(dir.path(), fresh).has_value());
    auto saved = ProjectBind::from_json(read_file(dir.path() / "binds" / "b2.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->nodes.at("x"), (VirtualNode{"x", "a", "primary", "wip"}));

    // An id becomes a file name, so both directions refuse one that is empty, holds a separator or
    // is a parent reference. Loading and saving are checked apart because either could reach the
    // path alone.
    for (std::string id : {"../escape", "a/b", "", ".."}) {
        EXPECT_FALSE(binds::load_bind(dir.path(), id).has_value()) << id;
        ProjectBind bad{id, "Bad", {}, {}, {}};
        EXPECT_FALSE(binds::save_bind(dir.path(), bad).has_value()) << id;
    }
    // From the binds folder, "../escape" would lead to this path, one level up. Its absence shows
    // that the refused save wrote nothing there.
    EXPECT_FALSE(fs::exists(dir.path() / "escape.json"));
    EXPECT_EQ(binds::load_bind(dir.path(), "../escape").error(),
              "invalid bind id `../escape`: it must not contain \"/\" or \"\\\"");
}

// Just the last extension is cut off before the end of the stem is checked. With ".json.bak" the
// stem still ends in ".json", and with "x.json" it ends in "x", so neither gives an id. A prefix
// such as "chapter-" or a folder does no harm.
TEST(ExtractUuidFromFilename, StemMustEndInALowerCaseUuid) {
    const std::string id = "0193b7e3-0a42-7c19-9e8d-5b4a3c2d1e0f";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {id + ".json", id},
        {"AssetMetadata/chapter-" + id + ".json", id},
        {id, id},
        {id + ".json.bak", std::nullopt},
        {"0193B7E3-0A42-7C19-9E8D-5B4A3C2D1E0F.json", std::nullopt},
        {id + "x.json", std::nullopt},
        {"dir/..", std::nullopt},
        {"dir/", std::nullopt},
        {"short.json", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(extract_uuid_from_filename(path), expected) << path;
}

// Renaming must change the title and the update time in the metadata file, and leave the creation
// time and the path alone.
TEST(RenameNode, FindsTheRecordByTheIdEndingItsFileName) {
    TempDir dir;
    const std::string id = util::new_uuid_v7_text();
    AssetMetadata record;
    record.id = id;
    record.asset_type = "text";
    record.source = "managed";
    record.path = "nodes/" + id + ".json";
    record.title = "Old";
    // Both times start from the same old value, so the later checks can tell that just one of them
    // moved.
    record.created_at = record.updated_at = "2025-01-01T00:00:00+09:00";
    // The subfolder, the prefix and the .txt extension are deliberate: the search has to descend
    // and must not depend on a plain "id.json" name.
    fs::path file = dir.path() / "AssetMetadata" / "deep" / ("scene-" + id + ".txt");
    write_file(file, record.to_json());

    ASSERT_TRUE(rename_node(dir.path(), id, "新しい題").has_value());
    auto renamed = AssetMetadata::from_json(read_file(file));
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->title, "新しい題");
    EXPECT_NE(renamed->updated_at, record.updated_at);
    EXPECT_EQ(renamed->created_at, record.created_at);
    EXPECT_EQ(renamed->path, record.path);

    std::string upper = id;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The upper-case id matches no file name, and the message repeats the id as it was given.
    EXPECT_EQ(rename_node(dir.path(), upper, "x").error(), "Asset meta for id " + upper + " not found");
    fs::remove_all(dir.path() / "AssetMetadata");
    // A missing metadata folder is reported like a missing record, not as a file system error.
    EXPECT_EQ(rename_node(dir.path(), id, "x").error(), "Asset meta for id " + id + " not found");
}

TEST(ListBinds, ADanglingLinkIsSkippedAndTheOtherBindsListed) {
    TempDir dir;
    // One readable bind must be there, because a listing that finds none makes a main bind and the
    // result would no longer show the skipping alone.
    ProjectBind kept;
    kept.id = "kept";
    kept.name = "Kept";
    write_file(dir.path() / "binds" / "kept.json", kept.to_json());
    // The target is never created, so the folder holds an entry ending in .json that cannot be
    // opened.
    fs::create_symlink(dir.path() / "gone.json", dir.path() / "binds" / "dangling.json");
    auto listed = binds::list_binds(dir.path());
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, "kept");
}
