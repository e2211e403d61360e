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
#include "util/atomic_write.hpp"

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
            const auto removed = lock->settled_removals();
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
        EXPECT_TRUE(again->settled_removals().empty());
        EXPECT_EQ(names_in(project_ / "nodes"), settled);
        if (c.bind_stands) continue;
        // A retry gives what a fresh project would: one more bind, and its nodes.
        ASSERT_TRUE(importer::import_file(project_.string(), (dir_ / "second.txt").string(), false, std::nullopt));
        EXPECT_EQ(names_in(project_ / "nodes").size(), settled.size() + 6);
        EXPECT_EQ(names_in(project_ / "nodes"), bound());
    }
}

}  // namespace
