// `fixture` through the real executable: the tree it writes, its envelopes, and its refusal
// of a target that exists, also one that appears while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/fixture.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_executable;
using test_support::TempDir;
using test_support::write_file;

// The golden files hold the marks {NOW} and {VERSION} where a run puts its own values;
// expect_fixture fills them in before comparing.
const fs::path GOLDEN = fs::path(OSTREL_FIXTURES_DIR) / "cli" / "fixture_project";

// Every entry below `root`, folders marked with a final "/".
std::set<std::string> tree_of(const fs::path& root) {
    // A set, because directory iteration comes in no fixed order.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_directory follows links, so a dangling link is listed without the slash.
        entries.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    }
    return entries;
}

// Replaces each occurrence of `from`, which must not be empty, as an empty string is found at
// every position. The search goes on after the inserted text, so a `to` that contains `from` is
// not replaced again: "a" with "a" to "aa" gives "aa" and stops.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The bind file with its node map as a map: the writer may list the nodes in any order.
void expect_same_bind(const std::string& actual, const std::string& expected) {
    auto a = json::Value::parse(actual), e = json::Value::parse(expected);
    // Kept as a list, so the order of the top-level members is checked along with their names.
    std::vector<std::string> keys;
    for (const auto& member : a.items()) keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "nodes", "edges", "primary_asset_ids"}));
    // Only the order of the nodes is forgiven; each node is still compared by its dumped text.
    auto as_map = [](const json::Value& nodes) {
        std::map<std::string, std::string> out;
        for (const auto& member : nodes.items()) out[member.key()] = member.value().dump();
        return out;
    };
    EXPECT_EQ(as_map(a["nodes"]), as_map(e["nodes"]));
    for (const char* key : {"id", "name", "edges", "primary_asset_ids"}) EXPECT_EQ(a[key], e[key]) << key;
    // Parsing drops the white space, so the layout is checked by writing the parsed value again
    // and comparing it with the file's own text.
    EXPECT_EQ(actual, json::to_pretty(a)) << "not in the pretty record form";
}

// The written project against the golden tree, with this run's time and version put in.
void expect_fixture(const fs::path& out, const std::string& version) {
    const std::set<std::string> expected_tree = {"AssetMetadata/",
                                                 "AssetMetadata/fixture-asset-001.json",
                                                 "binds/",
                                                 "binds/fixture-bind-001.json",
                                                 "nodes/",
                                                 "nodes/node1.json",
                                                 "project.json.zarn",
                                                 "resources/",
                                                 "resources/fixture-asset-001.txt"};
    // Both trees are checked, so a golden folder with a file too many or too few is noticed too. A
    // failed ASSERT leaves this helper before the loop reads files that may not be there.
    ASSERT_EQ(tree_of(out), expected_tree);
    ASSERT_EQ(tree_of(GOLDEN), expected_tree);

    // One time for every field: UTC, "+00:00", 0, 3, 6 or 9 fraction digits.
    const std::string now = json::Value::parse(read_file(out / "project.json.zarn"))["created_at"];
    // `now` is taken from the output itself, so its form has to be checked on its own. Put into
    // the golden text below, it also shows up a file that carries a different time.
    EXPECT_TRUE(std::regex_match(now, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                                 "(\\.[0-9]{3}|\\.[0-9]{6}|\\.[0-9]{9})?\\+00:00")))
        << now;
    for (const auto& relative : expected_tree) {
        if (relative.ends_with("/")) continue;
        const std::string expected =
            replaced(replaced(read_file(GOLDEN / relative), "{NOW}", now), "{VERSION}", version);
        const std::string actual = read_file(out / relative);
        if (relative.starts_with("binds/")) {
            expect_same_bind(actual, expected);
        } else {
            EXPECT_EQ(actual, expected) << relative;
        }
    }
}

// The error goes through the JSON writer, so quotes in it are escaped as they are in the real
// envelope.
std::string fixture_failure_json(const std::string& error) {
    return "{\n  \"success\": false,\n  \"message\": null,\n  \"data\": null,\n  \"error\": " +
           json::Value(error).dump() + "\n}\n";
}

// Neither "a" nor "a/b" exists in the new temporary folder, so the command has to create both.
TEST(Fixture, WritesTheFixedProjectWithItsMissingParents) {
    TempDir dir;
    const fs::path out = dir / "a" / "b" / "fixture";
    const auto run = run_executable({"fixture", "--out", out.string()});
    EXPECT_EQ(run.status, 0);
    // No envelope message: the record's own text comes first.
    EXPECT_EQ(run.out, "Fixture project generated successfully.\nPath: " + out.string() + "\nVersion: 0.1.0\n");
    EXPECT_EQ(run.err, "");
    expect_fixture(out, "0.1.0");
}

TEST(Fixture, TheJsonEnvelopeCarriesTheVersionGiven) {
    TempDir dir;
    const fs::path out = dir / "fixture";
    const auto run = run_executable({"--json", "fixture", "-o", out.string(), "-v", "9.9.9"});
    // The path is pasted in as it is, so the temporary folder's name must hold nothing that JSON
    // would escape.
    EXPECT_EQ(run.out, "{\n  \"success\": true,\n  \"message\": null,\n  \"data\": {\n    \"path\": \"" + out.string() +
                           "\",\n    \"version\": \"9.9.9\",\n    \"message\": \"Fixture project generated "
                           "successfully.\"\n  },\n  \"error\": null\n}\n");
    EXPECT_EQ(run.err, "");
    expect_fixture(out, "9.9.9");
}

// One way for the target to exist already. `make` is a plain function pointer, so the lambdas
// given for it cannot capture and get the path as their argument.
struct ExistingTarget {
    const char* name;
    void (*make)(const fs::path& out);
    const char* suffix;  // appended to OUT on the command line
};

// GoogleTest finds this by argument type and shows the case's name in place of its raw bytes.
void PrintTo(const ExistingTarget& c, std::ostream* out) { *out << c.name; }

class FixtureRefuses : public ::testing::TestWithParam<ExistingTarget> {};

// The refusal shows in the error text or the envelope, not in the exit status, which stays 0. The
// error repeats the path as it was given, a final slash included.
TEST_P(FixtureRefuses, AnExistingTargetAndWritesNothing) {
    TempDir dir;
    const fs::path out = dir / "target";
    GetParam().make(out);
    // Taken of the parent folder, so a file made beside the target, such as at the dangling link's
    // "gone", would be noticed too.
    const auto before = tree_of(dir.path());
    const std::string given = out.string() + GetParam().suffix;
    const std::string error = "Output directory already exists: " + given;

    const auto text = run_executable({"fixture", "--out", given});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "Error: " + error + "\n");
    EXPECT_EQ(run_executable({"fixture", "--out", given, "--json"}).out, fixture_failure_json(error));
    EXPECT_EQ(tree_of(dir.path()), before);
}

// The dangling link is the case a plain fs::exists would miss: it follows the link and answers
// false, yet the name is taken.
INSTANTIATE_TEST_SUITE_P(
    Fixture, FixtureRefuses,
    ::testing::Values(
        ExistingTarget{"empty_folder", [](const fs::path& out) { fs::create_directory(out); }, ""},
        ExistingTarget{"empty_folder_with_slash", [](const fs::path& out) { fs::create_directory(out); }, "/"},
        ExistingTarget{"file", [](const fs::path& out) { write_file(out, "notes"); }, ""},
        ExistingTarget{"dangling_link",
                       [](const fs::path& out) { fs::create_symlink(out.parent_path() / "gone", out); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fixture, AParentThatIsAFileFailsWithTheSystemsText) {
    TempDir dir;
    write_file(dir / "file", "");
    const std::string out = (dir / "file" / "fixture").string();
    const auto run = run_executable({"fixture", "--out", out});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Cannot create folder \"" + out + "\": Not a directory (os error 20)\n");
}

// Runs that start together against one OUT: the exclusive creation lets exactly one of them
// have it, and the others refuse it rather than writing into the winner's folder. The runs are
// called in this process so they can be released at the same instant.
TEST(Fixture, OfRunsRacingForOneTargetExactlyOneWins) {
    TempDir dir;
    // Each round has a numbered folder of its own that does not exist yet, so the runners also
    // meet while the parent is missing.
    constexpr int ROUNDS = 20, RUNNERS = 8;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string out = (dir / std::to_string(round) / "fixture").string();
        // Counts exactly the runners: a smaller number would let some go early, a larger one would
        // block them all for good.
        std::latch start(RUNNERS);
        std::atomic<int> won = 0;
        // Each runner writes only the slot of its own index, so the strings need no lock.
        std::vector<std::string> refusals(RUNNERS);
        {
            // The inner scope ends by joining the threads; only then may `won` and `refusals` be
            // read.
            std::vector<std::jthread> runners;
            for (int i = 0; i < RUNNERS; ++i) {
                // `i` is copied because the loop goes on changing it while the threads run.
                runners.emplace_back([&, i] {
                    start.arrive_and_wait();
                    auto outcome = cli::fixture::run(out, "0.1.0");
                    if (outcome) {
                        ++won;
                    } else {
                        refusals[i] = outcome.error();
                    }
                });
            }
        }
        ASSERT_EQ(won, 1) << "round " << round;
        for (const auto& refusal : refusals) {
            // The winner's slot was never written and is still empty.
            if (refusal.empty()) continue;
            EXPECT_EQ(refusal, "Output directory already exists: " + out);
        }
        // The full comparison also shows whether a loser left anything in the winner's folder.
        expect_fixture(out, "0.1.0");
    }
}

}  // namespace
