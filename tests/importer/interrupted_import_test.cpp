// An import cut off (killed) while its files go into place leaves nothing behind once the next
// lock is taken: no node file or record that no bind names, the colophon of a bind that stands,
// the earlier import's files as they were, and a retry that gives what a fresh project would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "importer/import_file.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "lock/project_lock.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "types/bind.hpp"
#include "util/atomic_write.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using lock::ProjectLock;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::string manuscript(std::string_view colophon) {
    std::string text = "題\n著者\n";
    for (int i = 1; i <= 5; ++i) text += "［＃「" + std::to_string(i) + "」は大見出し］\n本文\n";
    return text + std::string(colophon);
}

// The names in a folder, but for the temporaries a write cut off leaves (swept by age elsewhere).
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(".")) names.insert(name);
    }
    return names;
}

class InterruptedImport : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(project_);
        write_file(dir_ / "first.txt", manuscript("底本：一\n"));
        ASSERT_TRUE(importer::import_file(project_.string(), (dir_ / "first.txt").string(), false, std::nullopt));
    }

    // The second import, in a child that dies as a kill would, just before the step `dies_at`
    // names (counting the steps it is asked about).
    void import_killed(const std::function<bool(util::WriteStep, const fs::path&)>& dies_at) {
        const int status = test_support::run_in_child({.seconds = 60}, [&] {
            const util::WriteFaultScope kill([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
                if (dies_at(step, target)) ::_exit(9);
                return std::nullopt;
            });
            (void)importer::import_file(project_.string(), (dir_ / "second.txt").string(), false, std::nullopt);
            return 0;
        });
        ASSERT_EQ(status, 9) << "the import ran past the step it was to die at";
    }

    // Every node file and record that a bind names.
    std::set<std::string> bound() const {
        std::set<std::string> names;
        for (const auto& bind : names_in(project_ / "binds")) {
            auto value = json::parse(read_file(project_ / "binds" / bind)).value();
            for (const auto& id : value["primary_asset_ids"]) names.insert(id.get<std::string>() + ".json");
        }
        return names;
    }

    TempDir dir_;
    fs::path project_ = dir_ / "project";
};

TEST_F(InterruptedImport, TheNextLockRemovesWhatNoBindNamesOrWritesTheColophonOfOneThatStands) {
    struct Case {
        const char* name;
        std::function<bool(util::WriteStep, const fs::path&)> dies_at;
        bool bind_stands;
    };
    int renames = 0;
    const Case cases[] = {
        {"after some node files",
         [&](util::WriteStep step, const fs::path& target) {
             return step == util::WriteStep::rename && target.parent_path().filename() == "nodes" && ++renames == 3;
         },
         false},
        {"before the bind",
         [](util::WriteStep step, const fs::path& target) {
             return step == util::WriteStep::rename && target.parent_path().filename() == "binds";
         },
         false},
        {"before the colophon",
         [](util::WriteStep step, const fs::path& target) {
             return step == util::WriteStep::rename && target.filename() == "endofbook.json";
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renames = 0;
        const std::string colophon_before = json::parse(read_file(project_ / "endofbook.json")).value()["content"];
        const std::string own_colophon = std::string("底本：") + c.name + "\n";
        write_file(dir_ / "second.txt", manuscript(own_colophon));
        const auto first_nodes = names_in(project_ / "nodes");
        const auto first_records = names_in(project_ / "AssetMetadata");
        const auto first_binds = names_in(project_ / "binds");
        import_killed(c.dies_at);
        EXPECT_GT(names_in(project_ / "nodes").size(), first_nodes.size()) << "the kill came too early";
        {
            auto lock = ProjectLock::acquire(project_);
            ASSERT_TRUE(lock) << lock.error();
            // What it removed is told to the taker: the node files and records no bind names.
            const auto removed = lock->settled().removed;
            EXPECT_TRUE(lock->settled().not_made.empty() && lock->settled().unnoted.empty());
            EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()).size(), removed.size());
            EXPECT_EQ(removed.empty(), c.bind_stands);
            for (const auto& file : removed) EXPECT_FALSE(fs::exists(project_ / file)) << file;
        }
        EXPECT_EQ(names_in(project_ / "nodes"), bound());
        EXPECT_EQ(names_in(project_ / "AssetMetadata"), bound());
        EXPECT_EQ(names_in(project_ / "binds").size(), first_binds.size() + (c.bind_stands ? 1 : 0));
        for (const auto& name : first_nodes) EXPECT_TRUE(names_in(project_ / "nodes").contains(name)) << name;
        for (const auto& name : first_records) EXPECT_TRUE(bound().contains(name)) << name;
        const auto colophon = json::parse(read_file(project_ / "endofbook.json")).value()["content"];
        EXPECT_EQ(colophon, c.bind_stands ? own_colophon : colophon_before);
        EXPECT_EQ(names_in(project_), (std::set<std::string>{"AssetMetadata", "binds", "endofbook.json", "nodes"}));
        // Settled, the next lock finds nothing more to do.
        const auto settled = names_in(project_ / "nodes");
        auto again = ProjectLock::acquire(project_);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->settled().empty());
        EXPECT_EQ(names_in(project_ / "nodes"), settled);
        if (c.bind_stands) continue;
        // A retry gives what a fresh project would: one more bind, and its nodes.
        ASSERT_TRUE(importer::import_file(project_.string(), (dir_ / "second.txt").string(), false, std::nullopt));
        EXPECT_EQ(names_in(project_ / "nodes").size(), settled.size() + 6);
        EXPECT_EQ(names_in(project_ / "nodes"), bound());
    }
}

// A note the import did not write here (one of an earlier form, one put there by anyone, one
// copied with its project) or a file changed since the import made it: only the files that are
// still the ones the import made go, and what is left alone is said.
TEST_F(InterruptedImport, OnlyTheFilesTheImportMadeGo) {
    // Live files that no bind but the trash keeps: a picture's record and a trashed chapter.
    const std::string picture = util::new_uuid_v7_text(), trashed = util::new_uuid_v7_text();
    const auto record = [](const std::string& id, const char* type, const char* source, const std::string& path,
                           bool in_trash) {
        return R"({"id": ")" + id + R"(", "asset_type": ")" + type + R"(", "kind": ")" +
               (std::string_view(type) == "cjk" ? "composite" : "blob") + R"(", "source": ")" + source +
               R"(", "path": ")" + path + R"(", "title": "表紙", "is_trashed": )" + (in_trash ? "true" : "false") +
               R"(, "created_at": "2026-01-01T00:00:00+09:00", "updated_at": "2026-01-01T00:00:00+09:00"})";
    };
    write_file(project_ / "AssetMetadata" / (picture + ".json"),
               record(picture, "image", "relative", "resources/" + picture + ".png", false));
    write_file(project_ / "AssetMetadata" / (trashed + ".json"),
               record(trashed, "cjk", "managed", "nodes/" + trashed + ".json", true));
    write_file(project_ / "nodes" / (trashed + ".json"), R"({"id": ")" + trashed + R"(", "content": "章"})");
    types::ProjectBind trash{"trush", "Trash", {}, {}, {trashed}};
    trash.nodes["n-trashed"] = types::VirtualNode{"n-trashed", trashed, "primary", "wip"};
    write_file(project_ / "binds" / "trush.json", trash.to_json());
    const std::vector<std::string> live = {"AssetMetadata/" + picture + ".json", "AssetMetadata/" + trashed + ".json",
                                           "nodes/" + trashed + ".json"};
    using Files = std::set<std::string>;
    const Files noted(live.begin(), live.end());
    const std::string live_named = live[0] + ", " + live[1] + ", " + live[2];

    const auto files_of = [](const fs::path& project) {
        Files files;
        for (const char* folder : {"nodes", "AssetMetadata"})
            for (const auto& name : names_in(project / folder)) files.insert(std::string(folder) + "/" + name);
        return files;
    };
    const Files first = files_of(project_);
    // A note naming the live files, `made` its members after "colophon".
    const auto plant = [&](const std::string& made) {
        const std::string bind = util::new_uuid_v7_text();
        write_file(project_ / (".import-" + bind + ".json"), R"({"bind_id": ")" + bind + R"(", "asset_ids": [")" +
                                                                 picture + R"(", ")" + trashed +
                                                                 R"("], "colophon": null)" + made + "}");
        return project_;
    };
    // The second import killed before its bind, answering the files it put in place.
    const auto cut_off = [&] {
        int renames = 0;
        write_file(dir_ / "second.txt", manuscript("底本：二\n"));
        import_killed(
            [&](util::WriteStep step, const fs::path&) { return step == util::WriteStep::rename && ++renames == 5; });
        Files made;
        for (const auto& file : files_of(project_))
            if (!first.contains(file)) made.insert(file);
        return made;
    };

    struct Expected {
        fs::path project;  // where the lock is taken
        Files removed, not_made, unnoted;
        std::string sentence;  // when it is one to compare whole
    };
    const fs::path copy = dir_ / "copy";
    const std::pair<const char*, std::function<Expected()>> cases[] = {
        {"a note of the earlier form, which does not say what the import made",
         [&] {
             return Expected{plant(""),
                             {},
                             {},
                             noted,
                             "removed 0 files of an import that was cut off; left alone 3 files its note names, "
                             "as the note does not say which files it made: " +
                                 live_named};
         }},
        {"a note naming live files with identities of its own",
         [&] {
             return Expected{
                 plant(R"(, "made": {")" + live[0] + R"(": "1:2:3:4.000000005", ")" + live[2] + R"(": "no identity"})"),
                 {},
                 noted,
                 {},
                 "removed 0 files of an import that was cut off; left alone 3 files its note names, "
                 "as they are not the files it made: " +
                     live_named};
         }},
        {"the note of an import cut off, copied with its project",
         [&] {
             const Files made = cut_off();
             fs::copy(project_, copy, fs::copy_options::recursive);
             return Expected{copy, {}, made, {}, ""};
         }},
        {"an import cut off, one of its node files written since",
         [&] {
             Files made = cut_off();
             const auto rewritten = std::find_if(made.begin(), made.end(),
                                                 [](const std::string& file) { return file.starts_with("nodes/"); });
             write_file(project_ / *rewritten, R"({"id": "written since"})");
             const std::string kept = *rewritten;
             made.erase(rewritten);
             return Expected{project_, made, {kept}, {}, ""};
         }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        const Expected expected = prepare();
        const Files before = files_of(expected.project);
        {
            auto lock = ProjectLock::acquire(expected.project);
            ASSERT_TRUE(lock) << lock.error();
            const auto& settled = lock->settled();
            EXPECT_EQ(Files(settled.removed.begin(), settled.removed.end()), expected.removed);
            EXPECT_EQ(Files(settled.not_made.begin(), settled.not_made.end()), expected.not_made);
            EXPECT_EQ(Files(settled.unnoted.begin(), settled.unnoted.end()), expected.unnoted);
            if (!expected.sentence.empty()) {
                EXPECT_EQ(import_journal::removed_sentence(settled), expected.sentence);
            }
        }
        Files left = before;
        for (const auto& file : expected.removed) left.erase(file);
        EXPECT_EQ(files_of(expected.project), left);
        for (const auto& file : live) EXPECT_TRUE(fs::exists(expected.project / file)) << file;
        // Settled, the note is gone.
        for (const auto& entry : fs::directory_iterator(expected.project))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".import-")) << entry.path();
        // What the cut-off import left goes, its note too, for the next case to start from the
        // first import.
        for (const auto& file : files_of(project_))
            if (!first.contains(file)) fs::remove(project_ / file);
        for (const auto& entry : fs::directory_iterator(project_))
            if (entry.path().filename().string().starts_with(".import-")) fs::remove(entry.path());
    }
}

}  // namespace
