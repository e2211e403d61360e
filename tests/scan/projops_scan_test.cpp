#include "scan/scan.hpp"

#include <gtest/gtest.h>

#include "init/init.hpp"
#include "support/temp_dir.hpp"
#include "types/asset.hpp"
#include "types/bind.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using scan::cleanup_unused_resources;
using scan::scan_project_consistency;
using scan::ScanReport;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using types::AssetMetadata;
using types::BindEdge;
using types::ProjectBind;
using types::VirtualNode;

namespace {

using Strings = std::vector<std::string>;

Strings sorted(Strings list) {
    std::sort(list.begin(), list.end());
    return list;
}

AssetMetadata asset(const std::string& id, const std::string& source, const std::string& path,
                    std::optional<bool> trashed = std::nullopt) {
    AssetMetadata record;
    record.id = id;
    record.asset_type = "image";
    record.source = source;
    record.path = path;
    record.title = id;
    record.is_trashed = trashed;
    record.created_at = record.updated_at = "2025-01-01T00:00:00+09:00";
    return record;
}

// A project with exactly one ghost, one orphan, one broken asset and one
// unimported file, plus records whose payloads must survive a cleanup.
class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init::create_project(root(), "scan").has_value());
        add(asset(used, "relative", "resources/used.png"));
        add(asset(orphan, "relative", "resources/orphan.png"));
        add(asset(broken, "relative", "resources/missing.png"));
        add(asset(trashed, "relative", "./resources/trashed.png", true));
        add(asset(managed, "managed", "resources/managed.bin"));
        add(asset(outside, "absolute", "/"));
        for (const char* name : {"used.png", "orphan.png", "trashed.png", "managed.bin"}) {
            write_file(root() / "resources" / name, name);
        }
        write_file(root() / "resources" / "stray.txt", "nobody names me");
        write_file(root() / "resources" / ".DS_Store", "hidden");

        ProjectBind main{"main", "Main", {}, {}, {used}};
        main.nodes["n-used"] = VirtualNode{"n-used", used, "primary", "wip"};
        main.nodes["n-broken"] = VirtualNode{"n-broken", broken, "primary", "wip"};
        main.nodes["n-ghost"] = VirtualNode{"n-ghost", ghost_asset, "primary", "wip"};
        main.nodes["n-free"] = VirtualNode{"n-free", std::nullopt, "primary", "wip"};
        main.edges = {BindEdge{"root", "n-used", "0|h"}};
        fs::remove_all(root() / "binds");
        write_file(root() / "binds" / "main.json", main.to_json());
        ProjectBind trash{"trush", "Trash", {}, {}, {}};
        trash.nodes["n-trashed-ghost"] = VirtualNode{"n-trashed-ghost", util::new_uuid_v7_text(), "primary", "wip"};
        write_file(root() / "binds" / "trush.json", trash.to_json());
        // The managed asset is named only inside a node's document text.
        write_file(
            root() / "nodes" / "n1.json",
            R"({"id": "n1", "format_version": 1, "content": {"type": "root", "data": "see )" + managed + R"("}})");
        write_file(root() / "nodes" / "n2.json", R"({"outside": ")" + outside + R"("})");
    }

    void add(const AssetMetadata& record) {
        write_file(root() / "AssetMetadata" / (record.id + ".json"), record.to_json());
    }
    const fs::path& root() const { return dir.path(); }

    TempDir dir;
    std::string used = util::new_uuid_v7_text(), orphan = util::new_uuid_v7_text(), broken = util::new_uuid_v7_text(),
                trashed = util::new_uuid_v7_text(), managed = util::new_uuid_v7_text(),
                outside = util::new_uuid_v7_text(), ghost_asset = util::new_uuid_v7_text();
};

}  // namespace

TEST(ScanProject, AnEmptyNewProjectIsClean) {
    TempDir dir;
    ASSERT_TRUE(init::create_project(dir.path(), "empty").has_value());
    auto report = scan_project_consistency(dir.path());
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->to_value().dump(),
              R"({"ghosts":[],"orphans":[],"broken_assets":[],"unimported_files":[],"unreadable_binds":[],)"
              R"("names_in_other_forms":[]})");
    EXPECT_TRUE(fs::exists(dir.path() / "binds" / "trush.json"));
}

TEST_F(ScanFixture, FindsEachKindOfProblemOnce) {
    auto report = scan_project_consistency(root());
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->ghosts, Strings{"n-ghost"});
    EXPECT_EQ(report->orphans, Strings{orphan});
    EXPECT_EQ(report->broken_assets, Strings{broken});
    EXPECT_EQ(report->unimported_files, Strings{"resources/stray.txt"});
}

TEST_F(ScanFixture, CleanupRemovesOnlyWhatNoRecordNames) {
    auto removed = cleanup_unused_resources(root());
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, 2u);  // stray.txt and the dot file
    Strings left;
    for (const auto& entry : fs::directory_iterator(root() / "resources")) left.push_back(entry.path().filename());
    EXPECT_EQ(sorted(left), (Strings{"managed.bin", "orphan.png", "trashed.png", "used.png"}));
    EXPECT_EQ(*cleanup_unused_resources(root()), 0u);
}

TEST_F(ScanFixture, AFileInASubfolderIsReportedAndCleanedLikeOneAtTheTop) {
    write_file(root() / "resources" / "sub" / "deep.txt", "x");
    auto report = scan_project_consistency(root());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(sorted(report->unimported_files), (Strings{"resources/stray.txt", "resources/sub/deep.txt"}));
    EXPECT_EQ(*cleanup_unused_resources(root()), 3u);
    EXPECT_FALSE(fs::exists(root() / "resources" / "sub" / "deep.txt"));
}

TEST_F(ScanFixture, ARecordThatDoesNotParseSparesTheFilesItNames) {
    write_file(root() / "AssetMetadata" / "damaged.json", R"({"id": "x", "path": "resources/stray.txt", )");
    auto removed = cleanup_unused_resources(root());
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, 1u);
    EXPECT_TRUE(fs::exists(root() / "resources" / "stray.txt"));
    EXPECT_FALSE(fs::exists(root() / "resources" / ".DS_Store"));
}

TEST_F(ScanFixture, ARecordThatCannotBeReadStopsTheCleanup) {
    write_file(root() / "AssetMetadata" / "unreadable.json", std::string("{\"path\": \"\xff\xfe\"}"));
    auto removed = cleanup_unused_resources(root());
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().starts_with("Cleanup stopped: an asset record could not be read")) << removed.error();
    EXPECT_TRUE(removed.error().ends_with(
        "(Cannot read \"AssetMetadata/unreadable.json\": stream did not contain valid UTF-8)"))
        << removed.error();
    EXPECT_TRUE(fs::exists(root() / "resources" / "stray.txt"));
    EXPECT_TRUE(fs::exists(root() / "resources" / ".DS_Store"));
}

// A record that reaches a file through a link keeps it: the file is compared by what it is, not
// by the text that names it.
TEST_F(ScanFixture, ARecordThatReachesAFileThroughALinkKeepsIt) {
    struct Case {
        const char* name;
        std::string stored;  // the record's path
        fs::path kept;       // the file it reaches
    };
    const std::vector<Case> cases = {
        {"a linked folder", "resources/alias/a.png", root() / "resources" / "real" / "a.png"},
        {"a linked file", "resources/link.png", root() / "resources" / "real.png"},
    };
    fs::create_directory_symlink("real", root() / "resources" / "alias");
    fs::create_symlink("real.png", root() / "resources" / "link.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.kept, "shown in the manuscript");
        write_file(root() / "resources" / "stray.txt", "nobody names me");
        const std::string id = util::new_uuid_v7_text();
        add(asset(id, "relative", c.stored));
        auto removed = cleanup_unused_resources(root());
        ASSERT_TRUE(removed.has_value()) << removed.error();
        EXPECT_FALSE(fs::exists(root() / "resources" / "stray.txt"));
        EXPECT_EQ(read_file(c.kept), "shown in the manuscript");
        fs::remove(root() / "AssetMetadata" / (id + ".json"));
    }
}

// A folder copied from a system that stores names decomposed: the record's name and the file's
// differ in bytes, and are the same name once composed.
TEST_F(ScanFixture, AFileStoredUnderItsNameInAnotherUnicodeFormIsTheRecordsAndTheScanSaysWhy) {
    struct Case {
        const char* name;
        std::string stored;  // the record's path
        std::string file;    // the file's name as stored
    };
    const std::string composed_ga = "\u304C", decomposed_ga = "\u304B\u3099";
    const std::string composed_ba = "\u3070", decomposed_ba = "\u306F\u3099";
    const std::vector<Case> cases = {
        {"the record composed, the file decomposed", "resources/" + composed_ga + ".png",
         "resources/" + decomposed_ga + ".png"},
        {"the record decomposed, the file composed", "resources/" + decomposed_ga + ".png",
         "resources/" + composed_ga + ".png"},
        {"a folder decomposed too", "resources/" + composed_ba + "/" + composed_ga + ".png",
         "resources/" + decomposed_ba + "/" + decomposed_ga + ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(root() / c.file, "shown in the manuscript");
        const std::string id = util::new_uuid_v7_text();
        add(asset(id, "relative", c.stored));
        auto report = scan_project_consistency(root());
        ASSERT_TRUE(report.has_value()) << report.error();
        EXPECT_EQ(report->broken_assets, Strings{broken});
        EXPECT_EQ(report->unimported_files, Strings{"resources/stray.txt"});
        EXPECT_EQ(report->names_in_other_forms, Strings{c.file + ": AssetMetadata/" + id + ".json names it as " +
                                                        c.stored + ", the same name in another Unicode form"});
        EXPECT_EQ(report->to_value()["names_in_other_forms"], report->names_in_other_forms);
        auto removed = cleanup_unused_resources(root());
        ASSERT_TRUE(removed.has_value()) << removed.error();
        EXPECT_EQ(read_file(root() / c.file), "shown in the manuscript");
        EXPECT_FALSE(fs::exists(root() / "resources" / "stray.txt"));
        fs::remove(root() / "AssetMetadata" / (id + ".json"));
        fs::remove(root() / c.file);
        write_file(root() / "resources" / "stray.txt", "nobody names me");
    }
}

TEST(CleanupUnusedResources, WithoutAResourcesFolderRemovesNothingAndCreatesNothing) {
    TempDir dir;
    EXPECT_EQ(cleanup_unused_resources(dir.path()), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "resources"));
}
