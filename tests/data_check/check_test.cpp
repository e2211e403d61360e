#include "data_check/check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class DataCheckTest : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = dir_ / name;
        test_support::write_file(file, bytes);
        return file;
    }

    test_support::TempDir folder_{"ostrel-data-check"};
    const fs::path dir_ = folder_.path();
};

struct NodeCase {
    const char* name;
    const char* file;
    const char* bytes;
    std::optional<std::string> details;  // none: "OK"
};

TEST_F(DataCheckTest, CheckNodeJudgesEachKindOfFile) {
    const std::string schema = "Invalid schema: ";
    const NodeCase cases[] = {
        {"current node file", "n.json", R"({"id":"n","format_version":1,"content":{"type":"root","data":[]}})", {}},
        {"root without data", "n.json", R"({"id":"n","format_version":1,"content":{"type":"root"}})", {}},
        {"root data not a list", "n.json", R"({"format_version":1,"content":{"type":"root","data":{}}})",
         schema + "V-IR root missing 'data' array"},
        {"editor doc without content", "n.json", R"({"type":"doc"})", {}},
        {"editor doc content not a list", "n.json", R"({"type":"doc","content":"x"})",
         schema + "Tiptap doc missing 'content' array"},
        {"unknown type", "n.json", R"({"type":"段落"})", schema + "Unknown node root type: 段落"},
        {"format_version alone is the node", "n.json", R"({"format_version":1})",
         schema + "Node JSON missing 'type' inside content"},
        {"content without format_version", "n.json", R"({"content":{"type":"root"}})",
         schema + "Node JSON missing 'type' inside content"},
        {"content not an object", "n.json", R"({"format_version":1,"content":[]})",
         schema + "Node JSON missing 'type' inside content"},
        {"top level not an object", "n.json", "[]", schema + "Node JSON missing 'type' inside content"},
        {"titles with assets object", "titles.json", R"({"assets":{}})", {}},
        {"titles with assets list", "titles.json", R"({"assets":[]})", schema + "titles.json missing 'assets' object"},
        {"sticky list", "sticky.json", "[]", {}},
        {"sticky items null", "sticky.json", R"({"items":null})", {}},
        {"sticky empty object", "sticky.json", "{}", schema + "sticky.json invalid format"},
        {"project file list", "project.json.zarn", "[1]", schema + "project.json.zarn is not a JSON object"},
        {"project file object", "project.json.zarn", R"({"id":"x"})", {}},
        {"not JSON", "n.json", "{\n  \"a\": }", "Invalid JSON: expected value at line 2 column 8"},
    };
    for (const auto& c : cases) {
        const fs::path file = write(c.file, c.bytes);
        const auto report = data_check::check_node(file);
        ASSERT_EQ(report.results.size(), 1u) << c.name;
        const auto& result = report.results[0];
        EXPECT_EQ(result.file, file.string()) << c.name;
        EXPECT_EQ(result.status, c.details ? "ERROR" : "OK") << c.name;
        EXPECT_EQ(result.details, c.details) << c.name;
        EXPECT_EQ(report.total_files, 1u) << c.name;
        EXPECT_EQ(report.issues_found, c.details ? 1u : 0u) << c.name;
        EXPECT_EQ(report.fixed_files, 0u) << c.name;
        fs::remove(file);
    }
}

TEST_F(DataCheckTest, UnreadableFilesAreErrorResultsNotFailures) {
    const auto missing = data_check::check_node(dir_ / "none.json");
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_EQ(missing.results[0].status, "ERROR");
    EXPECT_EQ(missing.results[0].details, "Could not read file: No such file or directory (os error 2)");

    fs::create_directories(dir_ / "folder.json");
    const auto folder = data_check::check_node(dir_ / "folder.json");
    EXPECT_EQ(folder.results[0].details, "Could not read file: Is a directory (os error 21)");

    const auto latin1 = data_check::check_node(write("l.json", "{\"a\":\"\xE9\"}"));
    EXPECT_EQ(latin1.results[0].details, "Could not read file: stream did not contain valid UTF-8");
    EXPECT_EQ(latin1.issues_found, 1u);
}

TEST_F(DataCheckTest, ProjectCheckLooksAtTheProjectFileOnly) {
    auto missing = data_check::check_metadata(dir_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "project.json.zarn not found");

    // Node files are not part of this check, however broken.
    fs::create_directories(dir_ / "nodes");
    write("nodes/bad.json", "{");
    struct Case {
        const char* bytes;
        std::optional<std::string> details;
    } cases[] = {{R"({"id":"x"})", {}},
                 {"[1, 2]", {}},
                 {"[1, 2", "Invalid JSON"},
                 {"\xFF", "stream did not contain valid UTF-8"}};
    for (const auto& c : cases) {
        const fs::path file = write("project.json.zarn", c.bytes);
        auto report = data_check::check_metadata(dir_);
        ASSERT_TRUE(report) << c.bytes;
        ASSERT_EQ(report->results.size(), 1u);
        EXPECT_EQ(report->results[0].file, file.string());
        EXPECT_EQ(report->results[0].status, c.details ? "ERROR" : "OK") << c.bytes;
        EXPECT_EQ(report->results[0].details, c.details) << c.bytes;
        EXPECT_EQ(report->total_files, 1u);
        EXPECT_EQ(report->fixed_files, 0u);
    }
}

}  // namespace
