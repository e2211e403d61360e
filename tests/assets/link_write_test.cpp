// A project unpacked from an archive chooses both its links and its ids: the records' folders
// are the project's own, and a link in place of one, or below any folder, is never written
// through. "resources" and "exports" may lead to another disk, as they did when the project
// opened: then the project's writes and removals alike go there, and nowhere else.
#include <gtest/gtest.h>

#include "assets/records.hpp"
#include "broker/broker.hpp"
#include "project_files/project_folders.hpp"
#include "project_files/write_file.hpp"
#include "project_fixture.hpp"
#include "scan/scan.hpp"
#include "support/process_log.hpp"

namespace {

using namespace assets_test;

TEST(WritesThroughLinks, TheRecordsFoldersMustBeTheProjectsOwn) {
    struct Case {
        const char* folder;
        // A common shape for the three writers; the result of save_node is reduced to success or
        // error to fit it.
        std::function<Result<void>(const sitter::SitterSet&)> write;
    };
    const std::vector<Case> cases = {
        {"nodes",
         [](const sitter::SitterSet& s) {
             auto saved = s.binder->save_node("settings", json::Value::object());
             return saved ? Result<void>() : Result<void>(std::unexpected(saved.error()));
         }},
        {"binds", [](const sitter::SitterSet& s) { return s.binder->save_bind("settings", R"({"id":"settings"})"); }},
        {"AssetMetadata",
         [](const sitter::SitterSet& s) {
             return s.asset->save_asset("settings", image_record("settings", "a.png").to_json());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ProjectFolder project;
        // Every case saves under the id "settings", so a write that followed the link would land
        // on exactly this settings.json.
        const fs::path users = project.write_outside("settings.json", "the user's own");
        fs::remove_all(project.path() / c.folder);
        fs::create_directory_symlink(project.outside(), project.path() / c.folder);
        // The sitters are built after the swap, so they meet the link from the start.
        auto written = c.write(broker::ZarnBroker::build_local_sitters(project.path()));
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("\"" + std::string(c.folder) + "\" is a link"), std::string::npos)
            << written.error();
        EXPECT_EQ(project.read(users), "the user's own");
    }
}

// Two links are tried: "resources" itself, accepted because it was recognised, and one inside it,
// refused although the folder above it is accepted.
TEST(WritesThroughLinks, ResourcesMayBeALinkButNothingBelowIt) {
    ProjectFolder project;
    fs::remove_all(project.path() / "resources");
    fs::create_directories(project.outside() / "disk" / "sub");
    fs::create_directory_symlink(project.outside() / "disk", project.path() / "resources");
    // Has to run after the link is made and before the write: a link that was not there at this
    // call is refused later, as ALinkSinceTheOpenIsNotFollowed shows.
    project_files::recognise_linked_folders(project.path());
    EXPECT_TRUE(project_files::write_project_file(project.path() / "resources/a.png", "png", project.path()));
    EXPECT_EQ(project.read(project.outside() / "disk" / "a.png"), "png");

    // "resources" already leads to disk, so this link is created as disk/away. A write to
    // resources/away/b.png that followed it would end up as outside/b.png.
    fs::create_directory_symlink(project.outside(), project.path() / "resources" / "away");
    auto refused = project_files::write_project_file(project.path() / "resources/away/b.png", "png", project.path());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("\"resources/away\" is a link"), std::string::npos) << refused.error();
    EXPECT_FALSE(fs::exists(project.outside() / "b.png"));
}

// Pictures on another disk: added there, and trashed and cleaned up there too.
TEST(WritesThroughLinks, ALinkRecognisedAtTheOpenLeadsWritesAndRemovalsAlike) {
    ProjectFolder project;
    const fs::path disk = project.outside() / "disk";
    fs::create_directories(disk);
    fs::remove_all(project.path() / "resources");
    fs::create_directory_symlink(disk, project.path() / "resources");
    // The link is made before its target, which the file system allows; the target exists by the
    // time the links are recognised.
    fs::create_directory_symlink(project.outside() / "synced", project.path() / "exports");
    fs::create_directories(project.outside() / "synced");
    project_files::recognise_linked_folders(project.path());

    auto pasted = assets::save_image_binary(project.path(), {'p', 'n', 'g'}, "png");
    ASSERT_TRUE(pasted) << pasted.error();
    // The file name is chosen by save_image_binary, so it is taken from the path the call
    // returned.
    EXPECT_TRUE(fs::exists(disk / fs::path(pasted->path).filename()));
    EXPECT_TRUE(project_files::write_project_file(project.path() / "exports/book.txt", "本", project.path()));
    EXPECT_EQ(project.read(project.outside() / "synced" / "book.txt"), "本");

    auto trashed = image_record(ID_A, "resources/trashed.png");
    trashed.is_trashed = true;
    project.put_record(trashed);
    test_support::write_file(disk / "trashed.png", "png");
    // No record has this id, so the file is unused, and the id in its name marks it as the
    // project's own. Through a link the cleanup takes only files named so.
    const std::string unused = "web_" + ID_B + ".png";
    test_support::write_file(disk / unused, "png");
    auto emptied = assets::empty_trash(project.path());
    ASSERT_TRUE(emptied) << emptied.error();
    // Checked before the cleanup runs, so the removal can only be the work of empty_trash.
    EXPECT_FALSE(fs::exists(disk / "trashed.png"));
    auto cleaned = scan::cleanup_unused_resources(project.path());
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_FALSE(fs::exists(disk / unused));
    EXPECT_TRUE(fs::exists(disk / fs::path(pasted->path).filename())) << "a record names it";
}

// A folder a link leads to may hold the writer's own pictures beside the project's: through the
// link the cleanup takes only what the project put there (named after a record's id) and names
// what it leaves; in the project's own folder every unused file goes.
TEST(WritesThroughLinks, CleanupThroughALinkTakesOnlyTheProjectsOwnFiles) {
    const std::vector<std::string> writers = {"family.png", "holiday-2024/IMG_0.jpg", "holiday-2024/IMG_1.jpg",
                                              "holiday-2024/IMG_2.jpg"};
    // Named after an id that has no record here: unused, yet recognisable as the project's.
    const std::string projects = "cat_" + ID_B + ".png";
    struct Case {
        const char* name;
        bool linked;
        // In the project's own folder the writer's four files and the project's one are all
        // unused, which makes 5. Through the link only the project's one goes.
        std::uint32_t removed;
    };
    for (const Case& c :
         {Case{"a link to the writer's pictures", true, 1}, Case{"the project's own folder", false, 5}}) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        // The same files are written to the real place in both cases, so only the link makes the
        // difference.
        const fs::path pictures = c.linked ? project.outside() / "Pictures" : project.path() / "resources";
        if (c.linked) {
            fs::remove_all(project.path() / "resources");
            fs::create_directories(pictures);
            fs::create_directory_symlink(pictures, project.path() / "resources");
        }
        // Called in both cases, once the folder has its final form; without it the linked case
        // would meet a link that was not recognised.
        project_files::recognise_linked_folders(project.path());
        for (const auto& file : writers) test_support::write_file(pictures / file, "the writer's own");
        test_support::write_file(pictures / projects, "png");
        project.put_record(image_record(ID_A, "resources/kept.png"));
        test_support::write_file(pictures / "kept.png", "png");

        // Set just before the cleanup, so the log text read below leaves out what was logged
        // earlier.
        const test_support::LogMark mark;
        auto cleaned = scan::cleanup_unused_resources(project.path());
        ASSERT_TRUE(cleaned) << cleaned.error();
        EXPECT_EQ(*cleaned, c.removed);
        EXPECT_FALSE(fs::exists(pictures / projects));
        EXPECT_TRUE(fs::exists(pictures / "kept.png"));
        const std::string log = mark.text();
        for (const auto& file : writers) {
            // One flag decides both checks: through the link each of the writer's files stays and
            // is named in the log, in the project's own folder each is gone and not named.
            EXPECT_EQ(fs::exists(pictures / file), c.linked) << file;
            EXPECT_EQ(log.find("resources/" + file) != std::string::npos, c.linked) << log;
        }
    }
}

// A link put in place of "resources" after the open, or one that leads elsewhere since, is a
// folder the project never chose: neither a write nor a removal follows it.
TEST(WritesThroughLinks, ALinkSinceTheOpenIsNotFollowed) {
    struct Case {
        const char* name;
        // False leaves a real folder at the open; true makes a link to outside/first. In both
        // cases "resources" is later swapped for a link to outside.
        bool linked_at_open;
        std::string refusal;
    };
    // The two refusals differ because only the second project had a link recognised at the open,
    // whose destination can be compared with the present one.
    const std::vector<Case> cases = {
        {"a folder at the open", false, "\"resources\" is a link, and the project's files stay inside it"},
        {"a link elsewhere at the open", true, "\"resources\" leads elsewhere than when the project opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        fs::create_directories(project.outside() / "first");
        if (c.linked_at_open) {
            fs::remove_all(project.path() / "resources");
            fs::create_directory_symlink(project.outside() / "first", project.path() / "resources");
        }
        // Notes the state before the swap and is not called again, so the new link stays
        // unrecognised.
        project_files::recognise_linked_folders(project.path());
        // On a link, remove_all deletes the link itself and leaves the folder it leads to.
        fs::remove_all(project.path() / "resources");
        fs::create_directory_symlink(project.outside(), project.path() / "resources");
        const fs::path users = project.write_outside("photo.png", "the user's own");

        auto written = project_files::write_project_file(project.path() / "resources/photo.png", "png", project.path());
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find(c.refusal), std::string::npos) << written.error();
        auto trashed = image_record(ID_A, "resources/photo.png");
        trashed.is_trashed = true;
        // The trashed record names resources/photo.png, which now leads to the user's file: an
        // emptying that followed the link would delete it.
        project.put_record(trashed);
        (void)assets::empty_trash(project.path());
        (void)scan::cleanup_unused_resources(project.path());
        // What the two calls above return is ignored on purpose, since only the user's file
        // counts. Unchanged contents rule out the write of "png" as well as a removal.
        EXPECT_EQ(project.read(users), "the user's own");
    }
}

}  // namespace
