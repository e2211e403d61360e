/*
 * Makes real changes in temporary folders and checks what a folder watch reports for them. Each
 * case sets up its files, starts the watch, makes one change and then reads the list of changes,
 * so whatever is done before the watch starts must not count. A report is matched by the folder it
 * was added under, the entry's name and whether it concerns the folder itself. Files can also be
 * watched by themselves, and links to folders need an explicit request.
 */
#include "util/folder_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Every way a file changes is reported under its name, by whoever makes it; the folder's own
// move is reported as the folder's.
TEST(FolderWatch, ReportsEachChangeOfAnEntryAndOfTheFolderItself) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        std::string entry;  // empty: the folder itself
    };
    // Entries that exist beforehand are called old.json and the one that is made is new.json, so
    // the name alone tells which change was seen.
    const std::vector<Case> cases = {
        {"a file made", [](const fs::path& folder) { write_file(folder / "new.json", "{}"); }, "new.json"},
        {"a file written in place",
         [](const fs::path& folder) { std::ofstream(folder / "old.json", std::ios::app) << "more"; }, "old.json"},
        {"a file renamed over another",
         [](const fs::path& folder) {
             // Written beside the watched folder, so that the rename is the only thing that
             // touches the folder.
             write_file(folder.parent_path() / "elsewhere", "x");
             fs::rename(folder.parent_path() / "elsewhere", folder / "old.json");
         },
         "old.json"},
        {"a file removed", [](const fs::path& folder) { fs::remove(folder / "old.json"); }, "old.json"},
        {"a file made unreadable",
         [](const fs::path& folder) { fs::permissions(folder / "old.json", fs::perms::none); }, "old.json"},
        {"the folder moved", [](const fs::path& folder) { fs::rename(folder, folder.parent_path() / "moved"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir{"ostrel-watch"};
        const fs::path folder = dir / "f";
        write_file(folder / "old.json", "{}");
        util::FolderWatch watch;
        ASSERT_TRUE(watch.add(folder));
        // Nothing may be reported yet, although old.json was written just before the watch began.
        // This also makes sure that the next reading holds only what the change caused.
        auto before = watch.changes();
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->empty());
        c.change(folder);
        auto changes = watch.changes();
        ASSERT_TRUE(changes);
        // One change may bring several reports, so a single matching one is enough and others
        // beside it are no failure.
        const bool reported = std::ranges::any_of(*changes, [&](const util::FolderWatch::Change& change) {
            // All three must agree: for the moved folder the name is empty and of_folder is true,
            // for old.json the name is set and of_folder is false. The folder is given by the path
            // it was added under, even after it moved.
            return change.folder == folder && change.name == c.entry && change.of_folder == c.entry.empty();
        });
        EXPECT_TRUE(reported);
    }
}

// A file watched itself reports what reaches it through another name, under its own entry.
TEST(FolderWatch, ReportsAWatchedFileChangedThroughAnotherName) {
    using Step = std::function<void(const fs::path& file, const fs::path& other)>;
    struct Case {
        const char* name;
        // A hard link made in the first step is part of the starting state; made in the second, it
        // is itself the change to be reported.
        Step before, change;  // before it is watched, and since
    };
    const Step nothing = [](const fs::path&, const fs::path&) {};
    const std::vector<Case> cases = {
        {"written through a name it had",
         [](const fs::path& file, const fs::path& other) { fs::create_hard_link(file, other); },
         [](const fs::path&, const fs::path& other) { std::ofstream(other, std::ios::app) << "more"; }},
        {"given another name", nothing,
         [](const fs::path& file, const fs::path& other) { fs::create_hard_link(file, other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir{"ostrel-watch"};
        // The other name lies outside the watched folder, so a write through it does not go by way
        // of the folder's own entry.
        const fs::path folder = dir / "f", file = folder / "old.json", other = dir / "other.json";
        write_file(file, "{}");
        c.before(file, other);
        util::FolderWatch watch;
        ASSERT_TRUE(watch.add(folder));
        // The folder is added first and the file second; the report is then expected under the
        // folder and the name old.json, not under other.json.
        ASSERT_TRUE(watch.add_file(file));
        c.change(file, other);
        auto changes = watch.changes();
        ASSERT_TRUE(changes);
        const bool reported = std::ranges::any_of(*changes, [&](const util::FolderWatch::Change& change) {
            return change.folder == folder && change.name == "old.json" && !change.of_folder;
        });
        EXPECT_TRUE(reported);
    }
}

// A link stands for another folder: watched only when asked.
TEST(FolderWatch, WatchesALinkOnlyWhenAsked) {
    TempDir dir{"ostrel-watch"};
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    util::FolderWatch watch;
    // The refusal leaves the watch usable: the same object takes the link on the next line, once
    // asked to.
    EXPECT_FALSE(watch.add(dir / "link"));
    ASSERT_TRUE(watch.add(dir / "link", true));
    // Written by the real path, which shows that the watch is on the folder the link leads to and
    // not on the link.
    write_file(dir / "real/a", "a");
    auto changes = watch.changes();
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->empty());
}

}  // namespace
