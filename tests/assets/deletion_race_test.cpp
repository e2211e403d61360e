// Deletions act in the folder they checked: a folder of "resources", or the folder a back-end
// deletes in, swapped for a link out of the project, over and over from a second thread, never
// costs a file outside the project.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "assets/records.hpp"
#include "broker/broker.hpp"
#include "project_fixture.hpp"
#include "scan/scan.hpp"
#include "support/eventually.hpp"
#include "walk/stale_temporaries.hpp"

namespace {

using namespace assets_test;
using builtin::project::types::AssetMetadata;

// Exchanges two entries again and again until it stops, then leaves them as they were.
class Swapper {
public:
    Swapper(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)), thread_([this] { swap_until_stopped(); }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
        if (swaps_ % 2 != 0) exchange();
    }
    bool started() const { return swaps_ > 0; }

private:
    bool exchange() { return ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0; }
    void swap_until_stopped() {
        while (!stop_) {
            if (exchange()) ++swaps_;
        }
    }

    fs::path a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

// Written both in "resources/sub" and beside the project, where the link leads.
constexpr const char* TEMPORARY = ".a.json.0123456789ab.tmp";

TEST(DeletionRace, AFolderSwappedForALinkNeverLeadsOutOfTheProject) {
    struct Operation {
        const char* name;
        std::string folder;  // swapped for the link, relative to the project
        std::string file;    // in that folder, and its namesake outside
        std::function<void(const ProjectFolder&)> lay_down;
        std::function<void(const fs::path&)> run;
    };
    auto sitter_deletion = [](const char* folder, void (*remove)(const sitter::SitterSet&)) {
        return Operation{
            folder, folder, "victim.json", [](const ProjectFolder&) {},
            [remove](const fs::path& project) { remove(broker::ZarnBroker::build_local_sitters(project)); }};
    };
    const std::vector<Operation> operations = {
        {"emptying the trash", "resources/sub", "a.png",
         [](const ProjectFolder& project) {
             AssetMetadata trashed = image_record(ID_A, "resources/sub/a.png");
             trashed.is_trashed = true;
             project.put_record(trashed);
         },
         [](const fs::path& project) { (void)builtin::project::assets::empty_trash(project); }},
        {"the cleanup", "resources/sub", "a.png", [](const ProjectFolder&) {},
         [](const fs::path& project) { (void)builtin::project::scan::cleanup_unused_resources(project); }},
        {"the stale-temporary sweep", "resources/sub", TEMPORARY,
         [](const ProjectFolder& project) { project.write("project.json.zarn", "{}"); },
         [](const fs::path& project) { builtin::project::walk::remove_stale_write_temporaries(project); }},
        sitter_deletion("nodes", [](const sitter::SitterSet& s) { (void)s.binder->delete_node("victim"); }),
        sitter_deletion("binds", [](const sitter::SitterSet& s) { (void)s.binder->delete_bind("victim"); }),
        sitter_deletion("AssetMetadata", [](const sitter::SitterSet& s) { (void)s.asset->delete_asset("victim"); }),
    };
    constexpr int ROUNDS = 200;
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        ProjectFolder project;
        const fs::path folder = project.path() / op.folder, link = project.path() / (op.folder + "-swap");
        const fs::path outside = project.outside() / op.file;
        fs::create_directories(folder);
        fs::create_directory_symlink(project.outside(), link);
        int outside_removed = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            if (!fs::exists(outside)) write_old(outside);
            write_old(folder / op.file);
            op.lay_down(project);
            {
                Swapper swapper(folder, link);
                ASSERT_TRUE(test_support::eventually([&] { return swapper.started(); }));
                op.run(project.path());
            }
            if (!fs::exists(outside)) ++outside_removed;
        }
        EXPECT_EQ(outside_removed, 0) << "of " << ROUNDS << " rounds";
    }
}

}  // namespace
