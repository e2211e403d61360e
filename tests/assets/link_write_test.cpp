// A project unpacked from an archive chooses both its links and its ids: the records' folders
// are the project's own, and a link in place of one, or below any folder, is never written
// through. "resources" may lead to another disk.
#include <gtest/gtest.h>

#include "broker/broker.hpp"
#include "project_files/write_file.hpp"
#include "project_fixture.hpp"

namespace {

using namespace assets_test;

TEST(WritesThroughLinks, TheRecordsFoldersMustBeTheProjectsOwn) {
    struct Case {
        const char* folder;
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
        const fs::path users = project.write_outside("settings.json", "the user's own");
        fs::remove_all(project.path() / c.folder);
        fs::create_directory_symlink(project.outside(), project.path() / c.folder);
        auto written = c.write(broker::ZarnBroker::build_local_sitters(project.path()));
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("\"" + std::string(c.folder) + "\" is a link"), std::string::npos)
            << written.error();
        EXPECT_EQ(project.read(users), "the user's own");
    }
}

TEST(WritesThroughLinks, ResourcesMayBeALinkButNothingBelowIt) {
    ProjectFolder project;
    fs::remove_all(project.path() / "resources");
    fs::create_directories(project.outside() / "disk" / "sub");
    fs::create_directory_symlink(project.outside() / "disk", project.path() / "resources");
    EXPECT_TRUE(builtin::project::write_project_file(project.path() / "resources/a.png", "png", project.path()));
    EXPECT_EQ(project.read(project.outside() / "disk" / "a.png"), "png");

    fs::create_directory_symlink(project.outside(), project.path() / "resources" / "away");
    auto refused = builtin::project::write_project_file(project.path() / "resources/away/b.png", "png", project.path());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("\"resources/away\" is a link"), std::string::npos) << refused.error();
    EXPECT_FALSE(fs::exists(project.outside() / "b.png"));
}

}  // namespace
