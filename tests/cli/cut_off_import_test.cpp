// What taking a project's lock removed of an import that was cut off (its node files and
// records, named by no bind) is reported by every command that takes the lock.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "cli/subcommand_support.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;

// Imports a text, then takes its bind away and leaves the note an import cut off before its
// bind leaves behind. Answers the files the next lock taker must remove.
std::vector<std::string> cut_off_import(const fs::path& project, const fs::path& text) {
    std::set<fs::path> before;
    for (const auto& entry : fs::directory_iterator(project / "binds")) before.insert(entry.path());
    write_file(text, "題\n著者\n［＃「一」は大見出し］\n本文\n");
    EXPECT_EQ(run_executable({"import", "-f", text.string(), "-p", project.string()}).status, 0);
    for (const auto& entry : fs::directory_iterator(project / "binds")) {
        if (before.contains(entry.path())) continue;
        auto bind = json::Value::parse(read_file(entry.path()));
        std::vector<std::string> files;
        for (const auto& id : bind["primary_asset_ids"]) {
            files.push_back("AssetMetadata/" + id.get<std::string>() + ".json");
            files.push_back("nodes/" + id.get<std::string>() + ".json");
        }
        json::Value note = json::Value::object();
        note["bind_id"] = bind["id"];
        note["asset_ids"] = bind["primary_asset_ids"];
        note["colophon"] = nullptr;
        // Each file as the import made it: device, inode, size, modification time.
        note["made"] = json::Value::object();
        for (const auto& file : files) {
            struct stat status {};
            EXPECT_EQ(::lstat((project / file).c_str(), &status), 0) << file;
            note["made"][file] = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                                 std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
                                 fmt::format("{:09}", status.st_mtim.tv_nsec);
        }
        write_file(project / (".import-" + bind["id"].get<std::string>() + ".json"), note.dump());
        fs::remove(entry.path());
        return files;
    }
    ADD_FAILURE() << "the import made no bind";
    return {};
}

TEST(CutOffImport, EveryCommandThatTakesTheLockSaysWhatItsSettlingRemoved) {
    TempDir dir;
    const fs::path project = dir / "project";
    ASSERT_EQ(run_executable({"new", "--name", "project", "--path", dir.path().string()}).status, 0);
    write_file(dir / "other.txt", "猫\n");
    const std::vector<std::vector<std::string>> commands = {
        {"repair", "--check", "--json", "all", project.string()},
        {"import", "-f", (dir / "other.txt").string(), "-p", project.string()},
        {"titles", "rename", "--path", project.string(), "--id", "none", "--title", "t"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const auto files = cut_off_import(project, dir / "text.txt");
        ASSERT_FALSE(files.empty());
        const auto run = run_executable(command);
        EXPECT_NE(run.err.find("removed " + std::to_string(files.size()) + " files of an import that was cut off: "),
                  std::string::npos)
            << run.err;
        for (const auto& file : files) {
            EXPECT_FALSE(fs::exists(project / file)) << file;
            EXPECT_NE(run.err.find(file), std::string::npos) << file;
        }
        EXPECT_EQ(run_executable(command).err.find("cut off"), std::string::npos) << "settled once";
    }
}

}  // namespace
