/*
 * Calls `probe_node_disk` directly, without the dispatcher, and checks its report on one node's
 * file: whether it exists, its size, time and digest, and whether its content equals an expected
 * text. Each test gets a fresh temporary folder as the project. `node()` gives the place of a
 * node's file in it and `context()` the project state that points at the same folder, so a test
 * writes through the one and probes through the other. A refusal comes back as an error text in
 * place of a report.
 */
#include "commands/project/nodes/disk_probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "json/value.hpp"
#include "support/temp_dir.hpp"
#include "util/siphash.hpp"

namespace {

using namespace commands::project::nodes;
using test_support::TempDir;
using test_support::write_file;

const std::string NODE_FILE =
    R"({"id":"n1","format_version":1,"content":{"type":"root","data":[{"attributes":{"id":"0190a0b4-0000-7000-8000-000000000001","extra":{}},"node":{"type":"paragraph","data":[{"type":"text","data":"吾輩は猫である"}]}}]}})";
// The value of `content` from the file above, with the members of its objects in another order:
// equal as JSON but not as text.
const std::string CONTENT_REORDERED =
    R"({"data":[{"node":{"data":[{"data":"吾輩は猫である","type":"text"}],"type":"paragraph"},"attributes":{"extra":{},"id":"0190a0b4-0000-7000-8000-000000000001"}}],"type":"root"})";

class DiskProbe : public ::testing::Test {
protected:
    // `prefix` goes in front of the folder's path, which lets a test hand over the project path as
    // a file URL.
    ProbeContext context(std::string prefix = "") const { return {"Opened", prefix + dir_.path().string(), false}; }
    std::filesystem::path node(const std::string& id) const { return dir_ / "nodes" / (id + ".json"); }
    TempDir dir_{"ostrel-probe"};
};

TEST_F(DiskProbe, ReportsAnExistingFileWithItsDigestTimeAndSize) {
    write_file(node("n1"), NODE_FILE);
    // The expected time is read from the file system separately, since the moment of the write
    // cannot be known in advance.
    struct stat status {};
    ASSERT_EQ(::stat(node("n1").c_str(), &status), 0);
    auto probe = probe_node_disk("n1", std::nullopt, context());
    ASSERT_TRUE(probe) << probe.error();
    auto value = probe->to_value();
    // The time is in whole milliseconds with the rest cut off: 5 s and 1,999,999 ns give 5001.
    // With nothing to compare against, `expected_matches_disk` is null rather than false.
    EXPECT_EQ(value.dump(),
              json::Value::parse(R"({"node_id":"n1","project_io_state":"Opened","file_exists":true,
        "file_path":")" + node("n1").string() +
                                 R"(","file_len":)" + std::to_string(NODE_FILE.size()) + R"(,"file_modified_ms":)" +
                                 std::to_string(status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1000000) +
                                 R"(,"disk_content_hash":")" + util::text_digest_hex(NODE_FILE) +
                                 R"(","expected_matches_disk":null,"exit_in_progress":false})")
                  .dump());
}

TEST_F(DiskProbe, ComparesTheContentOfAWholeFileOrOfAContentValue) {
    write_file(node("n1"), NODE_FILE);
    // An expected object with a `content` member is compared by that member, and one without it is
    // taken as the content itself. The order of members does not matter, and JSON of another
    // shape, such as the array, is a mismatch and not an error.
    const std::pair<std::string, bool> cases[] = {
        {NODE_FILE, true},
        {CONTENT_REORDERED, true},
        {R"({"type":"root","data":[]})", false},
        {R"({"content":{"type":"root","data":[]}})", false},
        {"[1,2]", false},
    };
    for (const auto& [expected, matches] : cases) {
        auto probe = probe_node_disk("n1", expected, context());
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_EQ(probe->expected_matches_disk, matches) << expected;
    }
    // Numbers compare by kind as well as by value, so 1.0 does not match a stored 1.
    write_file(node("numbers"), R"({"content":{"n":1}})");
    EXPECT_EQ(probe_node_disk("numbers", R"({"n":1.0})", context())->expected_matches_disk, false);
    EXPECT_EQ(probe_node_disk("numbers", R"({"n":1})", context())->expected_matches_disk, true);
    // A file without `content` has nothing to compare, so even its own text does not match.
    write_file(node("bare"), R"({"id":"bare"})");
    EXPECT_EQ(probe_node_disk("bare", R"({"id":"bare"})", context())->expected_matches_disk, false);
}

TEST_F(DiskProbe, AMissingFileHasNullMembersWhateverIsExpected) {
    // The text that is not JSON causes no error here: without a file the comparison is never
    // reached.
    for (std::optional<std::string> expected : {std::optional<std::string>{}, std::optional<std::string>{"not json"}}) {
        auto probe = probe_node_disk("absent", expected, context());
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_FALSE(probe->file_exists);
        EXPECT_FALSE(probe->file_len || probe->file_modified_ms || probe->disk_content_hash ||
                     probe->expected_matches_disk);
    }
}

TEST_F(DiskProbe, AnEmptyFileDigestsTheEndMarkAndCannotBeCompared) {
    write_file(node("empty"), "");
    auto probe = probe_node_disk("empty", std::nullopt, context());
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->file_len, 0u);
    // An empty file still has a digest and a length of 0, which sets it apart from a missing one,
    // where both are null.
    EXPECT_EQ(probe->disk_content_hash, "30406ea523c53def");
    // Comparing needs the file parsed as JSON, and empty text ends before any value, so the same
    // file that could be reported above now gives an error.
    auto compared = probe_node_disk("empty", "{}", context());
    ASSERT_FALSE(compared);
    EXPECT_NE(compared.error().find("EOF"), std::string::npos) << compared.error();
}

TEST_F(DiskProbe, StripsTheFileSchemeOfTheProjectPath) {
    write_file(node("n1"), NODE_FILE);
    auto probe = probe_node_disk("n1", std::nullopt, context("file://"));
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_TRUE(probe->file_exists);
    EXPECT_EQ(probe->file_path, node("n1").string());
}

TEST_F(DiskProbe, RefusesWhatItCannotProbe) {
    // These two bytes cannot begin any UTF-8 character, so the file exists but cannot be read as
    // text.
    write_file(node("bad"), "\xff\xfe");
    const std::pair<std::string, std::string> refused[] = {
        {"a/b", "invalid node id `a/b`"}, {"..", "invalid node id `..`"}, {"", "invalid node id: it is empty"}};
    for (const auto& [id, text] : refused) {
        auto probe = probe_node_disk(id, std::nullopt, context());
        ASSERT_FALSE(probe) << id;
        EXPECT_TRUE(probe.error().starts_with(text)) << probe.error();
    }
    // Without a project path there is no folder to look in, so even a valid id is refused.
    EXPECT_EQ(probe_node_disk("n1", std::nullopt, {"Opened", std::nullopt, false}).error(), "No active project path");
    EXPECT_EQ(probe_node_disk("bad", std::nullopt, context()).error(),
              "Cannot read \"nodes/bad.json\": stream did not contain valid UTF-8");
}

TEST_F(DiskProbe, ReportsTheMachineAndTheExitFlagAsGiven) {
    // No file is written, yet the probe succeeds: the machine state and the exit flag do not
    // depend on the node. A missing state is reported as "unknown".
    auto probe = probe_node_disk("n1", std::nullopt, {std::nullopt, dir_.path().string(), true});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->project_io_state, "unknown");
    EXPECT_TRUE(probe->exit_in_progress);
}

}  // namespace
