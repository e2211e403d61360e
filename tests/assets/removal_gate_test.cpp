// The one gate for removals in a project: what the back-ends, the sweep and the asset operations
// remove is reached without following a link, is a file, and is none the project keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "assets/records.hpp"
#include "assets/sources.hpp"
#include "broker/broker.hpp"
#include "project_fixture.hpp"
#include "removal/kept_index.hpp"
#include "stale_temporaries/stale_temporaries.hpp"
#include "util/foreground_reads.hpp"
#include "util/start_threads.hpp"

namespace {

using namespace assets_test;
using types::AssetMetadata;

// One removal a back-end makes for a command, in the folder it works in.
struct SitterDeletion {
    const char* folder;
    std::function<Result<void>(const sitter::SitterSet&, const std::string& id)> remove;
};

const std::vector<SitterDeletion>& sitter_deletions() {
    static const std::vector<SitterDeletion> deletions = {
        {"nodes", [](const sitter::SitterSet& s, const std::string& id) { return s.binder->delete_node(id); }},
        {"binds", [](const sitter::SitterSet& s, const std::string& id) { return s.binder->delete_bind(id); }},
        {"AssetMetadata", [](const sitter::SitterSet& s, const std::string& id) { return s.asset->delete_asset(id); }},
    };
    return deletions;
}

// A folder that is a link out of the project, a folder in a file's place, a file a bind shows:
// each is refused and stays; a plain file goes.
TEST(SitterDeletions, RemoveOnlyAFileOfTheProjectThatNothingKeeps) {
    struct Case {
        const char* name;
        std::function<fs::path(const ProjectFolder&, const std::string& folder)> lay_down;  // answers the victim
        std::string refusal;                // part of the error; empty when the removal goes
        std::string refusal_in_binds = {};  // where the binds' folder is refused otherwise
    };
    const std::vector<Case> cases = {
        {"a plain file",
         [](const ProjectFolder& project, const std::string& folder) {
             return project.write(folder + "/" + ID_A + ".json", "{}");
         },
         ""},
        {"the folder is a link out of the project",
         [](const ProjectFolder& project, const std::string& folder) {
             fs::remove_all(project.path() / folder);
             fs::create_directory_symlink(project.outside(), project.path() / folder);
             return project.write_outside(ID_A + ".json", "{}");
         },
         "is a symbolic link"},
        {"an empty folder in the file's place",
         [](const ProjectFolder& project, const std::string& folder) {
             const fs::path place = project.path() / folder / (ID_A + ".json");
             fs::create_directories(place);
             return place;
         },
         "is not a regular file"},
        {"a bind shows it",
         [](const ProjectFolder& project, const std::string& folder) {
             project.write("binds/other.json", one_node_bind(ID_A));
             if (folder == "binds") project.put_record(image_record(ID_B, "binds/" + ID_A + ".json"));
             if (folder == "AssetMetadata") return project.put_record(image_record(ID_A, "resources/a.png"));
             return project.write(folder + "/" + ID_A + ".json", "{}");
         },
         "bind \"Draft\" (binds/other.json) shows it", "AssetMetadata/" + ID_B + ".json names it"},
    };
    for (const auto& deletion : sitter_deletions()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(deletion.folder) + ": " + c.name);
            ProjectFolder project;
            const fs::path victim = c.lay_down(project, deletion.folder);
            const auto sitters = broker::ZarnBroker::build_local_sitters(project.path());
            auto removed = deletion.remove(sitters, ID_A);
            const std::string& refusal =
                std::string(deletion.folder) == "binds" && !c.refusal_in_binds.empty() ? c.refusal_in_binds : c.refusal;
            if (refusal.empty()) {
                EXPECT_TRUE(removed) << removed.error();
                EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
            } else {
                ASSERT_FALSE(removed);
                EXPECT_NE(removed.error().find(refusal), std::string::npos) << removed.error();
                EXPECT_TRUE(fs::exists(fs::symlink_status(victim)));
            }
        }
    }
}

// A trashed record may still be restored: the node file it names stays until the trash is
// emptied, which takes the record and its payload together.
TEST(SitterDeletions, ATrashedRecordKeepsItsPayloadUntilTheTrashIsEmptied) {
    ProjectFolder project;
    const fs::path node = project.write("nodes/" + ID_A + ".json", "{}");
    AssetMetadata trashed = image_record(ID_A, "nodes/" + ID_A + ".json", "managed");
    trashed.is_trashed = true;
    project.put_record(trashed);
    const auto sitters = broker::ZarnBroker::build_local_sitters(project.path());
    auto removed = sitters.binder->delete_node(ID_A);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("AssetMetadata/" + ID_A + ".json names it"), std::string::npos) << removed.error();
    EXPECT_TRUE(fs::exists(node));
    auto emptied = assets::empty_trash(project.path());
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_FALSE(fs::exists(node));
}

// A record file that cannot be read may name any payload, but no bind file is one: it stops a
// payload's removal and never a bind's.
TEST(SitterDeletions, AnUnreadableRecordStopsOnlyWhatItCouldConcern) {
    ProjectFolder project;
    // Over the size any record may have (sparse: it takes no room), so it is never read.
    const fs::path unreadable = project.write("AssetMetadata/" + ID_C + ".json", "{}");
    fs::resize_file(unreadable, 65u << 20);
    const fs::path bind = project.write("binds/" + ID_A + ".json", one_node_bind(ID_B));
    const fs::path node = project.write("nodes/" + ID_B + ".json", "{}");
    const auto sitters = broker::ZarnBroker::build_local_sitters(project.path());
    auto bind_removed = sitters.binder->delete_bind(ID_A);
    EXPECT_TRUE(bind_removed) << bind_removed.error();
    EXPECT_FALSE(fs::exists(bind));
    auto node_removed = sitters.binder->delete_node(ID_B);
    ASSERT_FALSE(node_removed);
    EXPECT_NE(node_removed.error().find(ID_C + ".json"), std::string::npos) << node_removed.error();
    EXPECT_TRUE(fs::exists(node));
}

// What the project keeps is learnt by its first removal, or ahead at the open, and followed from
// then on: whatever changes afterwards, by the back-ends or by another process, in place or by
// rename, a later removal sees it as a census of the whole project would.
TEST(SitterDeletions, SeeWhatChangedSinceTheProjectsFirstRemoval) {
    using Step = std::function<void(const ProjectFolder&, const sitter::SitterSet&)>;
    struct Case {
        const char* name;
        Step before, change;
        std::string refusal;  // part of the error; empty when the node file goes
    };
    const std::string node = "nodes/" + ID_A + ".json";
    const std::string named_by_b = "AssetMetadata/" + ID_B + ".json names it";
    const std::string shown_by_other = "bind \"Draft\" (binds/other.json) shows it";
    auto nothing = [](const ProjectFolder&, const sitter::SitterSet&) {};
    auto naming = [&](bool trashed = false) {
        AssetMetadata record = image_record(ID_B, node, "managed");
        record.is_trashed = trashed;
        return record;
    };
    const std::vector<Case> cases = {
        {"another process writes a record naming it", nothing,
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming()); }, named_by_b},
        {"a record is rewritten in place to name it",
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             project.put_record(image_record(ID_B, "resources/b.png"));
         },
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming()); }, named_by_b},
        {"the back-end saves a record naming it", nothing,
         [&](const ProjectFolder&, const sitter::SitterSet& sitters) {
             ASSERT_TRUE(sitters.asset->save_asset(ID_B, naming().to_json()));
         },
         named_by_b},
        {"a trashed record naming it is taken out of the trash",
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming(true)); },
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming()); }, named_by_b},
        {"a record naming it is written in a folder made since", nothing,
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             project.write("AssetMetadata/more/" + ID_B + ".json", naming().to_json());
         },
         "AssetMetadata/more/" + ID_B + ".json names it"},
        {"the record folder is swapped for one whose record names it", nothing,
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::rename(project.path() / "AssetMetadata", project.path() / "AssetMetadata.old");
             project.put_record(naming());
         },
         named_by_b},
        {"a link made in resources leads to it from the picture a record names",
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             project.put_record(image_record(ID_B, "resources/b.png"));
         },
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::create_symlink("../" + node, project.path() / "resources/b.png");
         },
         named_by_b},
        {"it becomes another name of the picture a record names",
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             project.put_record(image_record(ID_B, "resources/b.png"));
         },
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::create_hard_link(project.path() / node, project.path() / "resources/b.png");
         },
         named_by_b},
        {"a record file with another name is changed in place through it",
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::create_hard_link(project.put_record(image_record(ID_B, "resources/b.png")),
                                  project.outside() / "record.json");
         },
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             test_support::write_file(project.outside() / "record.json", naming().to_json());
         },
         named_by_b},
        {"a record file gains another name, through which it is changed in place",
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             project.put_record(image_record(ID_B, "resources/b.png"));
         },
         [&](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::create_hard_link(project.path() / "AssetMetadata" / (ID_B + ".json"),
                                  project.outside() / "record.json");
             test_support::write_file(project.outside() / "record.json", naming().to_json());
         },
         named_by_b},
        {"a bind file with another name is changed in place through it",
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::create_hard_link(project.write("binds/other.json", one_node_bind(ID_B)),
                                  project.outside() / "bind.json");
         },
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             test_support::write_file(project.outside() / "bind.json", one_node_bind(ID_A));
         },
         shown_by_other},
        {"another process writes a bind showing it", nothing,
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             project.write("binds/other.json", one_node_bind(ID_A));
         },
         shown_by_other},
        {"the back-end saves a bind showing it", nothing,
         [](const ProjectFolder&, const sitter::SitterSet& sitters) {
             ASSERT_TRUE(sitters.binder->save_bind("other", one_node_bind(ID_A)));
         },
         shown_by_other},
        {"a record that cannot be read appears", nothing,
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::resize_file(project.write("AssetMetadata/" + ID_B + ".json", "{}"), 65u << 20);
         },
         ID_B + ".json"},
        {"the record naming it is deleted",
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming()); },
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             fs::remove(project.path() / "AssetMetadata" / (ID_B + ".json"));
         },
         ""},
        {"the record naming it is trashed, and may still be restored",
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming()); },
         [&](const ProjectFolder& project, const sitter::SitterSet&) { project.put_record(naming(true)); }, named_by_b},
        {"the bind showing it shows another node instead",
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             project.write("binds/other.json", one_node_bind(ID_A));
         },
         [](const ProjectFolder& project, const sitter::SitterSet&) {
             project.write("binds/other.json", one_node_bind(ID_B));
         },
         ""},
    };
    // Learnt by the first removal, whose files are watched after it: the change made meanwhile,
    // before they are (no thread may start), once they are, or before they are and watched
    // after it (a search holds the watching back); learnt ahead at the open, the
    // change made while it learns; learnt ahead, then a first removal before the change.
    enum class Watched { Meanwhile, NotYet, Since, Late };
    struct Learning {
        const char* name;
        sitter::KeptLearning when;
        bool first_removal;
        Watched watched = Watched::Meanwhile;
    };
    const std::vector<Learning> learnings = {
        {"learnt by the first removal", sitter::KeptLearning::AtFirstRemoval, true},
        {"learnt by the first removal, its files not watched yet", sitter::KeptLearning::AtFirstRemoval, true,
         Watched::NotYet},
        {"learnt by the first removal, its files watched since", sitter::KeptLearning::AtFirstRemoval, true,
         Watched::Since},
        {"learnt by the first removal, its files watched after the change", sitter::KeptLearning::AtFirstRemoval, true,
         Watched::Late},
        {"learnt ahead", sitter::KeptLearning::Ahead, false},
        {"learnt ahead, then a removal", sitter::KeptLearning::Ahead, true}};
    for (const auto& learning : learnings)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(learning.name) + ": " + c.name);
            ProjectFolder project;
            const fs::path victim = project.write(node, "{}");
            const auto laying = broker::ZarnBroker::build_local_sitters(project.path());
            c.before(project, laying);
            const auto sitters = broker::ZarnBroker::build_local_sitters(project.path(), learning.when);
            std::optional<util::ForegroundRead> held;
            if (learning.watched == Watched::Late) held.emplace();
            if (learning.first_removal) {
                // Of a file nothing keeps.
                project.write("nodes/" + ID_C + ".json", "{}");
                std::optional<util::ThreadStartLimit> no_threads;
                if (learning.watched == Watched::NotYet) no_threads.emplace(0);
                ASSERT_TRUE(sitters.binder->delete_node(ID_C));
                if (learning.watched == Watched::Since) sitters.slot->kept()->wait_until_watched();
            }
            c.change(project, sitters);
            if (held) {
                held.reset();
                sitters.slot->kept()->wait_until_watched();
            }
            auto removed = sitters.binder->delete_node(ID_A);
            EXPECT_EQ(fs::exists(victim), !c.refusal.empty());
            if (c.refusal.empty()) {
                EXPECT_TRUE(removed) << removed.error();
            } else if (!removed) {
                EXPECT_NE(removed.error().find(c.refusal), std::string::npos) << removed.error();
            }
        }
}

// A record that cannot be read stops the removals it could concern until it is mended; from
// then on what the project keeps is followed again.
TEST(SitterDeletions, AProjectIsFollowedAgainOnceItsUnreadableRecordIsMended) {
    ProjectFolder project;
    const fs::path node_a = project.write("nodes/" + ID_A + ".json", "{}");
    const fs::path node_c = project.write("nodes/" + ID_C + ".json", "{}");
    const fs::path record = project.write("AssetMetadata/" + ID_B + ".json", "{}");
    fs::resize_file(record, 65u << 20);
    const auto sitters = broker::ZarnBroker::build_local_sitters(project.path());
    ASSERT_FALSE(sitters.binder->delete_node(ID_A));
    fs::remove(record);
    project.put_record(image_record(ID_B, "resources/b.png"));
    auto removed = sitters.binder->delete_node(ID_A);
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(node_a));
    project.put_record(image_record(ID_B, "nodes/" + ID_C + ".json", "managed"));
    removed = sitters.binder->delete_node(ID_C);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("AssetMetadata/" + ID_B + ".json names it"), std::string::npos) << removed.error();
    EXPECT_TRUE(fs::exists(node_c));
}

// The open-time sweep takes what an interrupted write left, never a file that only looks like
// one: what a record names, or what stands in "exports".
TEST(StaleTemporarySweep, LeavesWhatARecordNamesAndTheExports) {
    ProjectFolder project;
    project.write("project.json.zarn", "{}");
    const fs::path left = project.path() / "nodes/.a.json.0123456789ab.tmp";
    const fs::path named = project.path() / "resources/.cover.0123456789ab.tmp";
    const fs::path exported = project.path() / "exports/.draft.txt.0123456789ab.tmp";
    for (const auto& file : {left, named, exported}) write_old(file);
    project.put_record(image_record(ID_A, "resources/.cover.0123456789ab.tmp"));

    EXPECT_EQ(stale_temporaries::remove_stale_write_temporaries(project.path()), 1u);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(named));
    EXPECT_TRUE(fs::exists(exported));
}

// The sweep takes only what the backend's own writes may have left: a folder that is no project
// (a home folder named by a slip) keeps everything, and so does a folder of the writer's own
// inside a project.
TEST(StaleTemporarySweep, WalksOnlyAProjectsOwnFolders) {
    ProjectFolder project;
    const fs::path own = project.path() / "binds/.b.json.0123456789ab.tmp";
    const fs::path root = project.path() / ".ui_state.json.0123456789ab.tmp";
    const fs::path writers = project.path() / "drafts/deep/.x.0123456789ab.tmp";
    for (const auto& file : {own, root, writers}) write_old(file);
    EXPECT_EQ(stale_temporaries::remove_stale_write_temporaries(project.path()), 0u) << "no project yet";
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(root));

    project.write("project.json.zarn", "{}");
    EXPECT_EQ(stale_temporaries::remove_stale_write_temporaries(project.path()), 2u);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(writers));
}

// "" and "." name the project folder: refused before the record or the previous file changes.
TEST(ReconnectAsset, ToTheProjectFolderIsRefused) {
    for (const char* input : {"", "."}) {
        SCOPED_TRACE(std::string("input \"") + input + "\"");
        ProjectFolder project;
        const fs::path previous = project.write("resources/a.png", "picture");
        const fs::path record_file = project.put_record(image_record(ID_A, "resources/a.png"));
        const std::string before = project.read(record_file);

        auto reconnected = assets::reconnect_asset(project.path(), ID_A, input, true);
        ASSERT_FALSE(reconnected);
        EXPECT_NE(reconnected.error().find("it is not a file"), std::string::npos) << reconnected.error();
        EXPECT_EQ(project.read(previous), "picture");
        EXPECT_EQ(project.read(record_file), before);
    }
}

}  // namespace
