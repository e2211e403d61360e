/*
 * Checks the data checker against small files written into a temp folder: single node files, the
 * project file alone, and the whole project tree. The tests pin down which problems become an
 * ERROR entry in a report and which make the call itself fail, along with the exact messages and
 * counts. A file that cannot be read or parsed is an entry; a project folder without its project
 * file is a failed call. Reports of tree walks are compared as sorted relative paths.
 */
#include "data_check/check.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class DataCheckTest : public ::testing::Test {
protected:
    // The name may hold subfolders, as in "nodes/a.json". The full path is returned because the
    // reports name files by it.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = dir_ / name;
        test_support::write_file(file, bytes);
        return file;
    }

    // Has to stay above `dir_`: members are initialised in the order they are declared, and `dir_`
    // takes its path from this one.
    test_support::TempDir folder_{"ostrel-data-check"};
    const fs::path dir_ = folder_.path();
};

struct NodeCase {
    const char* name;
    const char* file;
    const char* bytes;
    // Decides the whole expectation: with text the status is "ERROR" and one issue is counted,
    // without it "OK" and none.
    std::optional<std::string> details;  // none: "OK"
};

TEST_F(DataCheckTest, CheckNodeJudgesEachKindOfFile) {
    const std::string schema = "Invalid schema: ";
    // The file name picks the rule: titles.json, sticky.json and project.json.zarn have their own,
    // and n.json is judged by its "type". The inner "content" is taken as the node only when
    // "format_version" stands beside it; otherwise the outer object is the node and lacks a
    // "type". A missing "data" or "content" list is accepted, one of the wrong kind is not. In the
    // last case the stray brace is the eighth character of the second line, after two spaces, "a"
    // in quotes, a colon and a space.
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

// A missing file, a folder and bad text each still give a report with one ERROR entry, whose
// details carry the cause.
TEST_F(DataCheckTest, UnreadableFilesAreErrorResultsNotFailures) {
    const auto missing = data_check::check_node(dir_ / "none.json");
    ASSERT_EQ(missing.results.size(), 1u);
    EXPECT_EQ(missing.results[0].status, "ERROR");
    EXPECT_EQ(missing.results[0].details, "Could not read file: Cannot read \"" + (dir_ / "none.json").string() +
                                              "\": No such file or directory (os error 2)");

    fs::create_directories(dir_ / "folder.json");
    const auto folder = data_check::check_node(dir_ / "folder.json");
    EXPECT_EQ(folder.results[0].details, "Could not read file: Cannot read \"" + (dir_ / "folder.json").string() +
                                             "\": Is a directory (os error 21)");

    // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is
    // invalid before JSON parsing comes into play.
    const auto latin1 = data_check::check_node(write("l.json", "{\"a\":\"\xE9\"}"));
    EXPECT_EQ(latin1.results[0].details, "Could not read file: Cannot read \"" + (dir_ / "l.json").string() +
                                             "\": stream did not contain valid UTF-8");
    EXPECT_EQ(latin1.issues_found, 1u);
}

TEST_F(DataCheckTest, ProjectCheckLooksAtTheProjectFileOnly) {
    // No project file means there is nothing to report on, so the call itself fails, unlike
    // check_node on a missing file.
    auto missing = data_check::check_metadata(dir_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "project.json.zarn not found");

    // Node files are not part of this check, however broken.
    fs::create_directories(dir_ / "nodes");
    // Had the check walked the nodes folder, this file would raise the total above the 1 expected
    // below.
    write("nodes/bad.json", "{");
    // This check asks only for readable, valid JSON. A list passes here, though check_node refuses
    // "[1]" in the same file for not being an object. Its messages are also shorter: no position
    // for a syntax error, and the bare file name instead of the full path.
    struct Case {
        const char* bytes;
        std::optional<std::string> details;
    } cases[] = {{R"({"id":"x"})", {}},
                 {"[1, 2]", {}},
                 {"[1, 2", "Invalid JSON"},
                 {"\xFF", "Cannot read \"project.json.zarn\": stream did not contain valid UTF-8"}};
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

namespace {

// Sorted because a directory walk gives its entries in no fixed order; relative because the temp
// folder differs on every run.
std::vector<std::string> files_of(const data_check::RepairReport& report, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& result : report.results) out.push_back(fs::path(result.file).lexically_relative(base).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The names sort out what counts as a node file: the ending must be ".json" in lower case with
// something before it, at any depth. A linked folder is not entered.
TEST_F(DataCheckTest, CheckAllWalksTheNodeTreeForJsonNamesOnly) {
    write("project.json.zarn", R"({"id":"p"})");
    const std::string node = R"({"id":"n","format_version":1,"content":{"type":"root","data":[]}})";
    write("nodes/a.json", node);
    write("nodes/notes.txt", node);
    write("nodes/UPPER.JSON", node);
    write("nodes/.json", node);
    write("nodes/deeper/b.json", node);
    write("nodes/x.json/c.json", node);  // a folder named like a node file, and a file inside it
    // The link is made before its target exists, which a symbolic link allows; the next line
    // creates the target.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "nodes" / "linked");
    write("elsewhere/hidden.json", node);

    auto report = data_check::check_all(dir_);
    ASSERT_TRUE(report) << report.error();
    // The project file comes first in the report, whatever the order of the walk after it.
    EXPECT_EQ(report->results.front().file, (dir_ / "project.json.zarn").string());
    EXPECT_EQ(files_of(*report, dir_), (std::vector<std::string>{"nodes/a.json", "nodes/deeper/b.json", "nodes/x.json",
                                                                 "nodes/x.json/c.json", "project.json.zarn"}));
    // The project file, three readable node files and the folder x.json, which is counted as a
    // file because of its name. It is the one issue, since a folder cannot be read as text, yet
    // the walk still goes into it and finds c.json.
    EXPECT_EQ(report->total_files, 5u);
    EXPECT_EQ(report->issues_found, 1u);
    EXPECT_EQ(report->fixed_files, 0u);
    for (const auto& result : report->results) {
        if (result.file == (dir_ / "nodes" / "x.json").string()) {
            EXPECT_EQ(result.status, "ERROR");
            EXPECT_TRUE(result.details->starts_with("Could not read file: ")) << *result.details;
        } else {
            EXPECT_EQ(result.status, "OK") << result.file;
        }
    }
}

TEST_F(DataCheckTest, CheckAllWithoutNodesOrProjectFile) {
    EXPECT_EQ(data_check::check_all(dir_).error(), "project.json.zarn not found");
    // A broken project file does not stop the check as a missing one does, and the absent nodes
    // folder adds neither an entry nor an error.
    write("project.json.zarn", "[1");
    auto report = data_check::check_all(dir_);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->results.size(), 1u);
    EXPECT_EQ(report->results[0].details, "Invalid JSON");

    // A tree that is only partly readable still reports what it could read.
    write("nodes/a.json", "{");
    write("nodes/closed/b.json", "{}");
    // Takes away the right to list the folder, so the walk cannot reach b.json.
    fs::permissions(dir_ / "nodes" / "closed", fs::perms::none);
    const auto nodes = data_check::check_nodes_recursive(dir_ / "nodes");
    // Given back right after the walk, or the temp folder could not be deleted at the end of the
    // test.
    fs::permissions(dir_ / "nodes" / "closed", fs::perms::owner_all);
    // Root is not bound by permission bits and would find b.json too, so the count of 1 holds only
    // for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(nodes.total_files, 1u);
    }
    EXPECT_TRUE(nodes.results[0].details->starts_with("Invalid JSON: ")) << *nodes.results[0].details;
    // A missing folder gives an empty report rather than an error. Comparing the dumped text also
    // fixes the names and the order of the keys.
    EXPECT_EQ(data_check::check_nodes_recursive(dir_ / "missing").to_value().dump(),
              R"({"total_files":0,"issues_found":0,"fixed_files":0,"results":[]})");
}

}  // namespace
