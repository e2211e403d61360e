/*
 * Checks a lookup that refuses to pass through symbolic links below a root folder, and a removal
 * that acts on what the lookup returned. Every case runs on a real tree in a temporary folder,
 * with a second folder beside the root that must stay untouched. A lookup ends in one of three
 * ways: an error text, a result without an entry, or a result that carries the entry's stat data.
 * The second test looks up first, then rearranges the folders, then removes; that order is what it
 * is about.
 */
#include "util/beneath.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// root/ holds a/b.txt, a/link (to outside/keep.txt) and out (a link to outside/).
struct Tree {
    // Must stay the first member: root and outside are built from it, and members are initialised
    // in the order they are declared.
    TempDir dir{"ostrel-beneath"};
    fs::path root = dir / "root", outside = dir / "outside";
    Tree() {
        write_file(root / "a/b.txt", "b");
        write_file(outside / "keep.txt", "keep");
        write_file(outside / "victim", "keep");
        fs::create_symlink(outside / "keep.txt", root / "a/link");
        fs::create_directory_symlink(outside, root / "out");
    }
};

TEST(Beneath, FindsEntriesWithoutFollowingLinks) {
    struct Case {
        const char* relative;
        std::optional<fs::file_type> own;  // none: nothing there
        std::string error;                 // "{root}" stands for the root folder
    };
    const std::vector<Case> cases = {
        {"a/b.txt", fs::file_type::regular, ""},
        {"a/link", fs::file_type::symlink, ""},
        {"a", fs::file_type::directory, ""},
        {"a/missing.txt", std::nullopt, ""},
        {"none/b.txt", std::nullopt, ""},
        {"a/b.txt/x", std::nullopt, ""},
        {"out/victim", std::nullopt, "{root}/out is a symbolic link"},
        {"../outside/victim", std::nullopt, "Not a path below the folder: ../outside/victim"},
        {"a/./b.txt", std::nullopt, "Not a path below the folder: a/./b.txt"},
        {"", std::nullopt, "Not a path below the folder: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        Tree tree;
        auto found = util::find_beneath(tree.root, c.relative);
        if (!c.error.empty()) {
            ASSERT_FALSE(found);
            std::string expected = c.error;
            // The temporary path is known only at run time, so the six characters of the mark are
            // swapped for it here.
            if (expected.starts_with("{root}")) expected.replace(0, 6, tree.root.string());
            EXPECT_EQ(found.error(), expected);
            continue;
        }
        ASSERT_TRUE(found) << found.error();
        ASSERT_EQ(found->own.has_value(), c.own.has_value());
        if (!c.own) continue;
        // A link must show as a link: had the lookup followed a/link, the mode would be that of
        // keep.txt, a regular file.
        const fs::file_type type = S_ISREG(found->own->st_mode)   ? fs::file_type::regular
                                   : S_ISLNK(found->own->st_mode) ? fs::file_type::symlink
                                   : S_ISDIR(found->own->st_mode) ? fs::file_type::directory
                                                                  : fs::file_type::unknown;
        EXPECT_EQ(type, *c.own);
    }
}

TEST(Beneath, RemovesInTheFolderItFoundEvenWhenThatFolderMoved) {
    Tree tree;
    auto file = util::find_beneath(tree.root, "a/b.txt");
    auto link = util::find_beneath(tree.root, "a/link");
    auto missing = util::find_beneath(tree.root, "none/b.txt");
    ASSERT_TRUE(file && link && missing);
    // The checked folder goes elsewhere and a link to outside takes its name.
    fs::rename(tree.root / "a", tree.root / "moved");
    // From here root/a/b.txt names outside/b.txt, so a removal that went by the path again would
    // delete the outside file.
    fs::create_directory_symlink(tree.outside, tree.root / "a");
    write_file(tree.outside / "b.txt", "outside");

    EXPECT_TRUE(util::remove_entry(*file));
    EXPECT_TRUE(util::remove_entry(*link));
    // Its folder was never there; with nothing to remove, the call still succeeds.
    EXPECT_TRUE(util::remove_entry(*missing));
    EXPECT_FALSE(fs::exists(tree.root / "moved/b.txt"));
    // Asks about the link itself, as fs::exists would follow it to keep.txt.
    EXPECT_FALSE(fs::is_symlink(tree.root / "moved/link"));
    EXPECT_EQ(read_file(tree.outside / "b.txt"), "outside");
    EXPECT_EQ(read_file(tree.outside / "keep.txt"), "keep");
    // Gone meanwhile is no failure.
    EXPECT_TRUE(util::remove_entry(*file));
}

}  // namespace
