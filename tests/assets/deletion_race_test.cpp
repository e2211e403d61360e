// Deletions and writes act in the folder they checked: a folder of "resources", or the folder a
// back-end deletes or writes in, swapped for a link out of the project, over and over from a
// second thread, never costs a file outside the project, nor lands one there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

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
#include "util/file_descriptor.hpp"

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

// An outside picture copied in looks for a free name, then makes it: another process making that
// name in between keeps its file, and the copy takes the next free name. The other process makes
// it once the copy has read its record, a little later each round, so that some rounds fall
// between the look and the making.
TEST(DeletionRace, ANameMadeByAnotherWhileAPictureIsCopiedInStaysTheirs) {
    constexpr int ROUNDS = 200;
    ProjectFolder project;
    const std::string name = "scan-" + ID_C + ".png";  // kept as it is: its stem ends with an id
    const fs::path mine = project.write_outside(name, "mine");
    const fs::path record = project.put_record(image_record(ID_A, mine.string(), "absolute"));
    const fs::path wanted = project.path() / "resources" / name;
    int made_by_the_other = 0, theirs_lost = 0, copies_lost = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fs::remove_all(project.path() / "resources");
        fs::create_directory(project.path() / "resources");
        project.put_record(image_record(ID_A, mine.string(), "absolute"));
        const util::FileDescriptor watch(::inotify_init1(IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(watch.get(), record.c_str(), IN_CLOSE_NOWRITE), 0);
        bool made = false;
        std::thread other([&] {
            alignas(inotify_event) char event[sizeof(inotify_event) + 256];
            if (::read(watch.get(), event, sizeof event) <= 0) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round / 2);
            while (std::chrono::steady_clock::now() < until) {}
            const util::FileDescriptor file(::open(wanted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            made = file.valid() && ::write(file.get(), "theirs", 6) == 6;
        });
        auto copied = assets::internalize_asset(project.path(), ID_A);
        // A read of the record by this thread wakes the other one whatever the copy did.
        (void)test_support::read_file(record);
        other.join();
        if (made) {
            ++made_by_the_other;
            if (!fs::exists(wanted) || test_support::read_file(wanted) != "theirs") ++theirs_lost;
        }
        if (!copied || test_support::read_file(project.path() / copied->path) != "mine") ++copies_lost;
    }
    EXPECT_EQ(theirs_lost, 0) << "of " << made_by_the_other << " files the other process made";
    EXPECT_EQ(copies_lost, 0) << "of " << ROUNDS << " copies";
}

}  // namespace
