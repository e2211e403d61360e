/*
 * These tests drive the recent-projects list through a headless shell whose folders lie in a
 * temporary directory. Adds and node updates go through the shell into an in-memory state and on
 * to a JSON file; the tests compare the two, or write the file first and then load it. The state
 * is empty until something is added or restored, so tests about an existing file call restore
 * before the first add. Together they pin down order, length, path forms, refused paths, and what
 * a bad file or a failed write does.
 */
#include <gtest/gtest.h>

#include "recent_projects/recent_projects.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using recent_projects::RecentProject;
using recent_projects::RecentProjectsState;

class RecentProjects : public ::testing::Test {
protected:
    void SetUp() override {
        // The third folder plays the system's temporary folder; paths below it are refused by the
        // list.
        app = shell::headless::HeadlessShell::create({root / "data", root / "logs", root / "systemp"});
    }
    void TearDown() override { app->shut_down(); }
    fs::path file() const { return root / "data" / "recent_projects.json"; }
    static std::string read(const fs::path& p) { return test_support::read_file(p); }
    static void write(const fs::path& p, const std::string& text) { test_support::write_file(p, text); }
    std::vector<RecentProject> list() { return *recent_projects::get_recent_projects(state); }
    void add(const std::string& name, const std::string& path) {
        // A failed ASSERT leaves only this helper, so the calling test still runs on to its own
        // checks.
        ASSERT_TRUE(recent_projects::add_to_recent(*app, name, path, state));
    }

    // Must be declared before root, which is initialised from it. Being first, it is also
    // destroyed after the shell pointer and the state.
    test_support::TempDir dir{"ostrel-recent"};
    const fs::path root = dir.path();
    std::shared_ptr<shell::headless::HeadlessShell> app;
    RecentProjectsState state;
};

TEST_F(RecentProjects, AnEleventhPathDropsTheOldest) {
    // Adds p0 to p10, newest first. The limit of ten pushes out p0, so the front is p10 and the
    // back is p1.
    for (int i = 0; i < 11; ++i) add("P" + std::to_string(i), "/novels/p" + std::to_string(i));
    auto entries = list();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front().path, "/novels/p10");
    EXPECT_EQ(entries.back().path, "/novels/p1");
    EXPECT_EQ(*recent_projects::parse_list(read(file())), entries);
}

TEST_F(RecentProjects, AddingAListedPathMovesItFrontKeepingItsNode) {
    add("A", "/novels/a");
    add("B", "/novels/b");
    ASSERT_TRUE(recent_projects::update_recent_node(*app, "/novels/a", "node-1", state));
    // Same path, new name: the entry takes the new name and the front place, but keeps the node
    // set above instead of falling back to null.
    add("A renamed", "/novels/a");
    auto entries = list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (RecentProject{"A renamed", "/novels/a", "node-1"}));
    EXPECT_EQ(entries[1], (RecentProject{"B", "/novels/b", std::nullopt}));
}

// However the folder was written, as an address or through a link, it is listed once by its
// absolute normal path with the links resolved, and the node it last showed is found by any of
// its forms.
TEST_F(RecentProjects, AFolderIsListedOnceByItsAbsoluteNormalPath) {
    const fs::path projects = root / "projects";
    fs::create_directories(projects / "夏の物語");
    const std::string folder = (projects / "夏の物語").string();
    // The working directory belongs to the whole process. This saves it before the change below
    // and puts it back even when an assertion returns early, before the fixture's temporary folder
    // goes away.
    struct Restore {
        fs::path cwd = fs::current_path();
        ~Restore() { fs::current_path(cwd); }
    } restore;
    fs::current_path(projects);
    fs::create_directory_symlink(projects, root / "linked");
    // Nine spellings of one folder: relative, absolute, with a trailing or doubled slash, with a
    // dot, as an address, and through the link. The relative ones resolve against the working
    // directory set above.
    for (const std::string& form :
         {std::string("夏の物語"), folder, folder + "/", (projects / "." / "夏の物語").string(),
          projects.string() + "//夏の物語", std::string("./夏の物語/"), "file://" + folder,
          (root / "linked" / "夏の物語").string(), "file://" + (root / "linked" / "夏の物語/").string()})
        add("夏", form);
    ASSERT_TRUE(recent_projects::update_recent_node(*app, "file://" + folder, "node-1", state));
    EXPECT_EQ(list(), (std::vector<RecentProject>{{"夏", folder, "node-1"}}));
    EXPECT_EQ(*recent_projects::parse_list(read(file())), list());

    // A folder that is not there keeps the path it was given, without the address's scheme.
    add("gone", "file:///novels/gone/");
    EXPECT_EQ(list().front(), (RecentProject{"gone", "/novels/gone", std::nullopt}));
}

// Such an add still reports success, which the helper asserts; it just leaves the list and the
// file alone. The folder itself is refused like the paths below it.
TEST_F(RecentProjects, PathsInTheTemporaryFolderAreNotAdded) {
    const std::string temp = (root / "systemp").string();
    add("T", temp + "/sample");
    add("T", "file://" + temp + "/sample");
    add("T", temp);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(fs::exists(file()));
    // A sibling whose name merely begins like the temporary folder is an ordinary path.
    add("S", temp + "files/novel");
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(RecentProjects, UpdatingAnUnlistedPathChangesNothing) {
    // An unknown path is no error: the call succeeds, adds no entry and does not create the file.
    ASSERT_TRUE(recent_projects::update_recent_node(*app, "/novels/none", "n", state));
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RecentProjects, FileFormIsPrettyWithNullNodes) {
    add("作品", "/novels/a");
    // A project without a node is written with an explicit null, and names outside ASCII appear as
    // they are, not as escapes.
    EXPECT_EQ(read(file()),
              "[\n  {\n    \"name\": \"作品\",\n    \"path\": \"/novels/a\",\n    \"last_node_id\": null\n  }\n]");
    EXPECT_EQ(recent_projects::serialize_list({}), "[]");
}

struct LoadCase {
    const char* text;
    std::size_t entries;
};

TEST_F(RecentProjects, LoadingTakesTheListWholeOrNothing) {
    // Entries may be objects or arrays of exactly three elements. A missing path, one element of
    // the wrong type, text after the list or a repeated "path" key makes the whole list empty,
    // even when other entries are good. Unknown keys are skipped, and a repeated key inside a
    // skipped value does no harm.
    for (auto c : {LoadCase{"[]", 0}, LoadCase{" [ {\"name\":\"a\",\"path\":\"/a\"} ] \n", 1},
                   LoadCase{"[{\"name\":\"a\",\"path\":\"/a\",\"last_node_id\":null,\"x\":[1]}]", 1},
                   LoadCase{"[[\"a\",\"/a\",\"n\"]]", 1}, LoadCase{"[[\"a\",\"/a\"]]", 0},
                   LoadCase{"[{\"name\":\"a\"}]", 0}, LoadCase{"[{\"name\":\"a\",\"path\":\"/a\"}, 5]", 0},
                   LoadCase{"[{\"name\":\"a\",\"path\":\"/a\",\"path\":\"/b\"}]", 0},
                   LoadCase{"[{\"name\":\"a\",\"path\":\"/a\",\"x\":{\"k\":1,\"k\":2}}]", 1},
                   LoadCase{"[[\"a\",\"/a\",null,\"extra\"]]", 0}, LoadCase{"{not json", 0}, LoadCase{"[] x", 0},
                   LoadCase{"", 0}}) {
        write(file(), c.text);
        EXPECT_EQ(recent_projects::load_recent_projects(*app).entries.size(), c.entries) << c.text;
    }
}

TEST_F(RecentProjects, ALongFileIsLoadedWholeAndCutOnTheNextAdd) {
    std::string text = "[";
    // Loading keeps all twelve entries, two over the limit. The add makes thirteen and then cuts
    // the list to ten.
    for (int i = 0; i < 12; ++i)
        text += (i ? "," : "") + std::string("{\"name\":\"n\",\"path\":\"/p") + std::to_string(i) + "\"}";
    write(file(), text + "]");
    recent_projects::restore_recent_projects(*app, state);
    EXPECT_EQ(list().size(), 12u);
    add("new", "/new");
    EXPECT_EQ(list().size(), 10u);
}

TEST_F(RecentProjects, AMalformedFileIsKeptAsideBeforeItIsReplaced) {
    write(file(), "[{\"name\": \"hand edited\", \"path\": ");
    recent_projects::restore_recent_projects(*app, state);
    EXPECT_TRUE(list().empty());
    add("A", "/novels/a");
    fs::path aside = file();
    // Appends to the file name without a separator, giving "recent_projects.json.bad" in the same
    // folder; the operator / would name a child instead.
    aside += ".bad";
    EXPECT_EQ(read(aside), "[{\"name\": \"hand edited\", \"path\": ");
    EXPECT_EQ(recent_projects::parse_list(read(file()))->size(), 1u);
    // Only once: the next change does not replace the kept copy with the good list.
    add("B", "/novels/b");
    EXPECT_EQ(read(aside), "[{\"name\": \"hand edited\", \"path\": ");
}

TEST_F(RecentProjects, WriteFailuresAreDropped) {
    fs::create_directories(root / "data");
    // Without write permission no file can be created in the folder. The add still reports success
    // and the entry stays in memory. The folder is created first because setting permissions on a
    // missing path throws.
    fs::permissions(root / "data", fs::perms::owner_read | fs::perms::owner_exec);
    add("A", "/novels/a");
    EXPECT_EQ(list().size(), 1u);
}

}  // namespace
