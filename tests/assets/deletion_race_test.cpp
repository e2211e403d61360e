// Deletions and writes act in the folder they checked: a folder of "resources", or the folder a
// back-end deletes or writes in, swapped for a link out of the project, over and over from a
// second thread, never costs a file outside the project, nor lands one there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "assets/records.hpp"
#include "assets/sources.hpp"
#include "broker/broker.hpp"
#include "project_files/project_folders.hpp"
#include "project_fixture.hpp"
#include "scan/scan.hpp"
#include "stale_temporaries/stale_temporaries.hpp"
#include "support/eventually.hpp"

namespace {

using namespace assets_test;
using types::AssetMetadata;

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
         [](const fs::path& project) { (void)assets::empty_trash(project); }},
        {"the cleanup", "resources/sub", "a.png", [](const ProjectFolder&) {},
         [](const fs::path& project) { (void)scan::cleanup_unused_resources(project); }},
        {"the stale-temporary sweep", "resources/sub", TEMPORARY,
         [](const ProjectFolder& project) { project.write("project.json.zarn", "{}"); },
         [](const fs::path& project) { stale_temporaries::remove_stale_write_temporaries(project); }},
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

// Every entry of the folder with its bytes (a folder's as empty).
std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        entries[name] = entry.is_regular_file() ? test_support::read_file(entry.path()) : "";
    }
    return entries;
}

TEST(WriteRace, AFolderSwappedForALinkNeverGetsAFileOutsideTheProject) {
    struct Operation {
        const char* name;
        std::string folder;  // swapped for the link, relative to the project
        std::function<void(const fs::path&)> run;
    };
    auto sitter_write = [](const char* folder, void (*write)(const sitter::SitterSet&)) {
        return Operation{folder, folder,
                         [write](const fs::path& project) { write(broker::ZarnBroker::build_local_sitters(project)); }};
    };
    const std::vector<Operation> operations = {
        sitter_write("nodes",
                     [](const sitter::SitterSet& s) { (void)s.binder->save_node("victim", json::Value::object()); }),
        sitter_write("binds",
                     [](const sitter::SitterSet& s) { (void)s.binder->save_bind("victim", R"({"id":"victim"})"); }),
        sitter_write("AssetMetadata",
                     [](const sitter::SitterSet& s) {
                         (void)s.asset->save_asset("victim", image_record("victim", "resources/a.png").to_json());
                     }),
        {"a payload's bytes", "resources/sub",
         [](const fs::path& project) {
             (void)broker::ZarnBroker::build_local_sitters(project).asset->save_asset_data(ID_A, {'p', 'n', 'g'});
         }},
        {"a pasted picture", "resources",
         [](const fs::path& project) { (void)assets::save_image_binary(project, {'p'}, "png"); }},
    };
    constexpr int ROUNDS = 220;
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        ProjectFolder project;
        project.put_record(image_record(ID_A, "resources/sub/victim.json"));
        const fs::path folder = project.path() / op.folder, link = project.path() / (op.folder + "-swap");
        fs::create_directories(folder);
        fs::create_directory_symlink(project.outside(), link);
        project.write_outside("victim.json", "the user's own");
        const auto outside_before = listing(project.outside());
        // As the project opens: every folder is the project's own.
        project_files::recognise_linked_folders(project.path());
        int rounds_written_outside = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            {
                Swapper swapper(folder, link);
                ASSERT_TRUE(test_support::eventually([&] { return swapper.started(); }));
                op.run(project.path());
            }
            if (listing(project.outside()) != outside_before) {
                ++rounds_written_outside;
                for (const auto& entry : fs::directory_iterator(project.outside())) {
                    if (!outside_before.contains(entry.path().filename().string())) fs::remove_all(entry.path());
                }
                project.write_outside("victim.json", "the user's own");
            }
        }
        EXPECT_EQ(rounds_written_outside, 0) << "of " << ROUNDS << " rounds";
    }
}

}  // namespace
