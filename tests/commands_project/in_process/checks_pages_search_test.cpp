// Data checks, migration, page counts, project search and the lock commands through the
// dispatcher, on real project folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "app_fsm/active_state.hpp"
#include "commands_project/settings_fixture.hpp"
#include "lock/project_lock.hpp"
#include "search/search.hpp"
#include "support/eventually.hpp"
#include "support/held_open.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using project_settings_test::node_file;
using project_settings_test::OpenProject;
using J = json::Value;

// Every paragraph built by the helpers below carries this one id, so a search hit in any of them
// must report it as its `paragraph_id`.
const std::string PARAGRAPH_ID = "0190a0b4-0000-7000-8000-000000000001";

// One element of a stored document: its attributes, then the node.
std::string element(const std::string& node) {
    // The pieces are joined as raw text with nothing escaped, so `node` must already be
    // well-formed JSON.
    return R"({"attributes":{"id":")" + PARAGRAPH_ID + R"(","extra":{}},"node":)" + node + "}";
}

// `inline_nodes` is a bare comma-separated list without brackets: one node is passed as it is, and
// several are joined with "," by the caller.
std::string paragraph(const std::string& inline_nodes) {
    return element(R"({"type":"paragraph","data":[)" + inline_nodes + "]}");
}

// Walks the node check through a good file, an absent one, a missing argument and malformed ids,
// then the project check and repair with and without the settings file.
TEST(DataChecks, NodeAndProjectChecksThroughTheBroker) {
    OpenProject project;
    const auto file = project.write("nodes/n1.json", node_file("n1", "[]"));
    const J report = project.ok("check_node_data", {{"nodeId", "n1"}, {"dryRun", false}});
    // Comparing the dumped text pins the order of the members as well as their values, which a
    // comparison of JSON values might let slip.
    EXPECT_EQ(report.dump(), R"({"total_files":1,"issues_found":0,"fixed_files":0,"results":[{"file":")" +
                                 file.string() + R"(","status":"OK","details":null}]})");
    // With no issue in the file there is nothing to repair, so a dry run must give the very report
    // of the real run above.
    EXPECT_EQ(project.ok("check_node_data", {{"nodeId", "n1"}, {"dryRun", true}}), report);
    // A well-formed id without a file is an issue inside a successful report, not a refused call.
    const J missing = project.ok("check_node_data", {{"nodeId", "gone"}, {"dryRun", true}});
    EXPECT_EQ(missing["issues_found"], 1);
    EXPECT_TRUE(missing["results"][0]["details"].get<std::string>().starts_with("Could not read file: "));
    // `dryRun` has no default: leaving it out refuses the call and names the key, so a caller
    // cannot start a repairing run by omission.
    EXPECT_EQ(project.error("check_node_data", {{"nodeId", "n1"}}),
              "invalid args `dryRun` for command `check_node_data`: command check_node_data missing required key "
              "dryRun");
    // Ids that hold a separator, are empty or are dot names refuse the whole call, unlike the
    // absent but well-formed `gone` above, which still gets a report.
    for (const char* id : {"../project.json", "a/b", "", ".", ".."}) {
        EXPECT_TRUE(project.error("check_node_data", {{"nodeId", id}, {"dryRun", true}}).starts_with("invalid node id"))
            << id;
    }

    // The total is 1 although nodes/n1.json also exists: the project check counts the settings
    // file and leaves node files to the node check.
    const J checked = project.ok("check_project_data");
    EXPECT_EQ(checked["total_files"], 1);
    EXPECT_EQ(checked["results"][0]["file"], (project.path() / "project.json.zarn").string());
    EXPECT_EQ(project.ok("repair_project_data"), checked);
    // Without the settings file neither command has a report to give: both fail with the same text
    // instead of listing the loss as an issue.
    fs::remove(project.path() / "project.json.zarn");
    EXPECT_EQ(project.error("check_project_data"), "project.json.zarn not found");
    EXPECT_EQ(project.error("repair_project_data"), "project.json.zarn not found");
}

// A bind file that is no bind is named by the project check and the scan, while the binds that
// read still list: nothing else would tell the writer why a bind went missing from the list. A
// folder named like a bind file is no bind file, and named by neither.
TEST(DataChecks, ABindThatCannotBeReadIsNamedBesideTheGoodOnes) {
    OpenProject project;
    project.write("binds/main.json", R"({"id": "main", "name": "本編"})");
    const auto cut = project.write("binds/cut.json", R"({"id": "cut", "name": "途中)");
    fs::create_directories(project.path() / "binds" / "folder.json");
    // The column counts bytes, not characters: the text up to and including the quote that opens
    // the name is 23 bytes, and the two characters after it take 3 bytes each in UTF-8, which
    // makes 29. Counted in characters it would be 25.
    const std::string cut_fault = "EOF while parsing a string at line 1 column 29 in \"binds/cut.json\"";

    EXPECT_EQ(project.ok("cmd_list_binds"), J::parse(R"([{"id":"main","name":"本編"}])"));
    const J checked = project.ok("check_project_data");
    // Two, not three: the settings file and the cut bind. A bind that reads adds nothing to the
    // total.
    EXPECT_EQ(checked["total_files"], 2);
    EXPECT_EQ(checked["issues_found"], 1);
    // Keyed by file name so that the test does not depend on the order in which the results are
    // listed.
    std::map<std::string, J> by_file;
    for (const auto& result : checked["results"]) by_file[result["file"].get<std::string>()] = result;
    EXPECT_EQ(by_file[cut.string()], (J{{"file", cut.string()}, {"status", "ERROR"}, {"details", cut_fault}}));
    // The scan must carry the same fault text as the project check, and no entry for the good bind
    // or the folder.
    EXPECT_EQ(project.ok("cmd_scan_project_consistency")["unreadable_binds"], J::array({cut_fault}));
}

// A null answer means that no migration is needed. The project starts at the current version, then
// its settings are overwritten twice to reach the other two cases.
TEST(Migration, PlanForAnyVersionButTheCurrentAndTheRunThroughTheBroker) {
    OpenProject project;
    EXPECT_TRUE(project.ok("cmd_check_migration_needed").is_null());
    // Running the migration without need is no error: it still answers with a result, and
    // `dry_run` is false when the caller says nothing about it.
    const J current = project.ok("cmd_migrate_project");
    EXPECT_EQ(current["to_version"], "0.1.0");
    EXPECT_EQ(current["dry_run"], false);

    // A different version yields a plan rather than null, yet an empty one: both ends name the
    // stored 0.0.9, no changes are listed and no confirmation is asked.
    project.write_settings(R"({"version":"0.0.9"})");
    EXPECT_EQ(project.ok("cmd_check_migration_needed").dump(),
              R"({"from_version":"0.0.9","to_version":"0.0.9","changes":[],"requires_confirmation":false})");
    // Settings without a version are treated like current ones here, and the project check does
    // not count the lack as an issue.
    project.write_settings(R"({"name":"no version"})");
    EXPECT_TRUE(project.ok("cmd_check_migration_needed").is_null());
    EXPECT_EQ(project.ok("check_project_data")["issues_found"], 0);
}

// Pages are the characters divided by `per_line * per_page`, rounded up, with 0 whenever any of
// the three numbers is 0.
TEST(PageCalculator, PageFormulaEdgeCases) {
    OpenProject project(false);
    struct Case {
        std::uint64_t chars, per_line, per_page, pages;
    };
    // 400 characters fill a 20 by 20 page exactly, and the 401st opens a second. A zero line or
    // page size gives 0 instead of a division by zero. The last two rows use the largest 32-bit
    // count: 4294967295 / 2 rounds up to 2147483648, where adding the divisor before dividing
    // would overflow in 32-bit arithmetic.
    const Case cases[] = {{0, 20, 20, 0},
                          {1, 20, 20, 1},
                          {400, 20, 20, 1},
                          {401, 20, 20, 2},
                          {500, 0, 20, 0},
                          {500, 20, 0, 0},
                          {4294967295, 2, 1, 2147483648},
                          {4294967295, 1, 1, 4294967295}};
    for (const auto& c : cases) {
        EXPECT_EQ(project.ok("calculate_pages",
                             {{"charCount", c.chars}, {"charsPerLine", c.per_line}, {"linesPerPage", c.per_page}}),
                  J(c.pages))
            << c.chars << " " << c.per_line << " " << c.per_page;
    }
    // Counts must be whole numbers that fit 32 unsigned bits: 4294967296 is one past the largest
    // value accepted above. A number written as a string is refused, not converted.
    for (const J& bad : {J(-1), J(1.5), J(4294967296u), J("1")}) {
        EXPECT_FALSE(project.call("calculate_pages", {{"charCount", bad}, {"charsPerLine", 1}, {"linesPerPage", 1}}).ok)
            << bad.dump();
    }
}

// The document mixes text that counts with text that must not, so that a wrongly included or
// dropped node shifts the total away from 24.
TEST(PageCalculator, CountsOnlyTheRootsOwnParagraphs) {
    OpenProject project;
    const std::string text = R"({"type":"text","data":"吾輩は猫である"})";
    // Ruby counts by its base text, 2 characters here; the 3 characters of the reading above it
    // are left out.
    const std::string ruby = R"({"type":"ruby","data":{"base":[{"type":"text","data":"漢字"}],"text":"かんじ"}})";
    // Styling nodes are looked through: the 7 characters lie two levels down, inside a colour
    // inside a bold, and still count.
    const std::string wrapped =
        R"({"type":"bold","data":{"type":"color","data":{"color":"red","content":)" + text + "}}}";
    // Of these four, the gaiji counts 1 and the warichu the 7 characters of its content. The note
    // and the kaeriten count 0, though their data holds 4 and 1 characters.
    const std::string others = R"({"type":"gaiji","data":"※"},{"type":"note","data":"注記です"},)"
                               R"({"type":"kaeriten","data":"レ"},{"type":"warichu","data":[)" +
                               text + "]}";
    // A heading at the root is no paragraph, so its 7 characters stay out of the count.
    const std::string heading = element(R"({"type":"heading","data":{"level":1,"content":[)" + text + "]}}");
    // This paragraph sits inside an indentation rather than directly under the root, so its 7
    // characters stay out as well. Counting it and the heading would give 38.
    const std::string indented =
        element(R"({"type":"indentation","data":{"chars":2,"content":[)" + paragraph(text) + "]}}");
    project.write("nodes/n1.json",
                  node_file("n1", "[" + paragraph(text + "," + ruby) + "," + paragraph(wrapped + "," + others) + "," +
                                      heading + "," + indented + "]"));
    // 7 + 2, then 7 + 1 + 0 + 0 + 7: 24 characters.
    auto pages = [&](std::uint32_t per_line, std::uint32_t per_page) {
        return project.ok("calculate_node_pages",
                          {{"relPath", "nodes/n1.json"}, {"charsPerLine", per_line}, {"linesPerPage", per_page}});
    };
    // Together these pin the count from both sides: one page of 24 means at most 24 characters,
    // and a second page at 23 means at least 24. The third call swaps the two sizes, since only
    // their product matters.
    EXPECT_EQ(pages(24, 1), J(1));
    EXPECT_EQ(pages(23, 1), J(2));
    EXPECT_EQ(pages(1, 24), J(1));

    // The empty id passes the path rule; the broker names no file by it.
    EXPECT_EQ(
        project.error("calculate_node_pages", {{"relPath", "nodes/.json"}, {"charsPerLine", 1}, {"linesPerPage", 1}}),
        "invalid node id: it is empty");
    // The accepted form is one file name directly under nodes/ with the .json ending. The cases
    // break it by folder, ending, depth, a missing folder and a climb out of it, and the message
    // repeats the path as it was given.
    for (const char* rel : {"node/abc.json", "nodes/abc.txt", "nodes/a/b.json", "nodes.json", "nodes/../n1.json"}) {
        EXPECT_EQ(project.error("calculate_node_pages", {{"relPath", rel}, {"charsPerLine", 1}, {"linesPerPage", 1}}),
                  std::string("Invalid node path format: ") + rel);
    }
    // The path is fine here but the content names an unknown node type, so the call must fail
    // rather than count 0. Only the presence of a message is checked, not its wording.
    project.write("nodes/bad.json", R"({"content":{"type":"nonsense","data":1}})");
    EXPECT_FALSE(
        project.error("calculate_node_pages", {{"relPath", "nodes/bad.json"}, {"charsPerLine", 1}, {"linesPerPage", 1}})
            .empty());
}

// Runs one search twice, with the project path stored first as a plain path and then as a file
// URL; both must give the same text.
TEST(SearchCommand, SearchesTheOpenProjectAlsoByFileUrl) {
    OpenProject project;
    project.write("nodes/n1.json",
                  node_file("n1", "[" + paragraph(R"({"type":"text","data":"吾輩は猫である"})") + "]"));
    // The node file holds no title: the one in the answer comes from the asset record with the
    // same id.
    project.write("AssetMetadata/n1.json", R"({"id":"n1","title":"猫の章"})");
    const std::string expected = R"([{"node_id":"n1","title":"猫の章","fragments":[{"text":"吾輩は猫である",)"
                                 R"("paragraph_id":")" +
                                 PARAGRAPH_ID + R"("}]}])";
    EXPECT_EQ(project.ok("cmd_search_project", {{"query", "猫"}}).dump(), expected);
    (void)project.backend.app->state<app_fsm::ActiveProjectPath>().path.with(
        [&](auto& path) { path = "file://" + project.path().string(); });
    EXPECT_EQ(project.ok("cmd_search_project", {{"query", "猫"}}).dump(), expected);
    // A query without hits succeeds with an empty list, whereas a call without a query is refused.
    EXPECT_EQ(project.ok("cmd_search_project", {{"query", "犬"}}).dump(), "[]");
    EXPECT_FALSE(project.call("cmd_search_project").ok);
}

// The open of a node file is held while the test looks: meanwhile the open project's state must
// be free for the commands that open, close and probe.
TEST(SearchCommand, HoldsNoLockOnTheOpenProjectWhileReading) {
    // Stops the search in the middle of reading, then clears the project path from another thread.
    // If the search kept the path's lock during the read, that thread could not finish.
    OpenProject project;
    const fs::path node = project.path() / "nodes" / "slow.json";
    test_support::write_file(node, node_file("slow", "[" + paragraph(R"({"type":"text","data":"猫"})") + "]"));
    // Must be set up after the file is written and before the search is sent, so that the open it
    // holds is the search's own.
    test_support::HeldOpen held(node);
    if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
    auto search = project.backend.app->invoke("cmd_search_project", {{"query", "猫"}});
    // Without this wait the path could be cleared before the search had taken it, and the test
    // would prove nothing about the read.
    ASSERT_TRUE(test_support::eventually([&] { return held.holding(); }));
    auto& state = project.backend.app->state<app_fsm::ActiveProjectPath>();
    // Runs on its own thread so that a blocked lock shows as a timeout instead of hanging the
    // test. The check after it is an EXPECT: on failure the test still goes on to release the
    // open, which the blocked thread needs to finish before the future's destructor can return.
    auto closed = std::async(std::launch::async, [&] { return state.path.with([](auto& path) { path.reset(); }); });
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    held.let_one_through();
    auto reply = search.wait();
    ASSERT_TRUE(reply && reply->ok);
    // The hit arrives although the path was reset during the read, so the search goes on with the
    // path it took at the start.
    EXPECT_EQ(reply->value[0]["node_id"], "slow");
}

// A search still reading when the writer types on is of no more use: it stops, and the page
// gets the newer one's answer.
TEST(SearchCommand, ANewerSearchTakesTheRunningOnesPlace) {
    // Both searches are stopped at the same file, so that the newer one is certain to arrive while
    // the older is still reading.
    OpenProject project;
    const fs::path node = project.path() / "nodes" / "slow.json";
    test_support::write_file(node, node_file("slow", "[" + paragraph(R"({"type":"text","data":"猫又"})") + "]"));
    test_support::HeldOpen held(node);
    if (!held.watching()) GTEST_SKIP() << "file opens cannot be held here (not root)";
    auto older = project.backend.app->invoke("cmd_search_project", {{"query", "猫"}});
    // Only once the first search is stuck is the second sent; this fixes which of them is the
    // older.
    ASSERT_TRUE(test_support::eventually([&] { return held.waiting() == 1; }));
    auto newer = project.backend.app->invoke("cmd_search_project", {{"query", "猫又"}});
    ASSERT_TRUE(test_support::eventually([&] { return held.waiting() == 2; }));
    // Each call frees one held open and there are two, one for each search.
    held.let_one_through();
    held.let_one_through();
    const auto older_reply = older.wait(), newer_reply = newer.wait();
    ASSERT_TRUE(older_reply && newer_reply);
    // The older search would have matched too, since the text holds both queries, so its failure
    // can only come from being replaced. It still gets a reply, and its caller is not left
    // waiting.
    EXPECT_FALSE(older_reply->ok);
    EXPECT_EQ(older_reply->value, "A newer search took this one's place");
    ASSERT_TRUE(newer_reply->ok) << newer_reply->value.dump();
    EXPECT_EQ(newer_reply->value[0]["node_id"], "slow");
}

// A query found everywhere answers a long list: its first hits reach the page as an event, in
// the answer's order, while the rest are read. A short answer comes alone.
TEST(SearchCommand, TellsTheFirstHitsBeforeTheWholeAnswer) {
    // Uses two groups of nodes with different words: 150 that hold the first query and 3 that hold
    // the second, one on each side of the limit that triggers the event.
    OpenProject project;
    constexpr int NODES = 150;
    for (int i = 0; i < NODES; ++i) {
        const std::string id = "n" + std::to_string(i);
        project.write("nodes/" + id + ".json",
                      node_file(id, "[" + paragraph(R"({"type":"text","data":"猫と猫"})") + "]"));
        // The titles are built from the ids, such as 第n0話 for n0, so a hit paired with the wrong
        // title would show in the comparison below.
        project.write("AssetMetadata/" + id + ".json", R"({"id":")" + id + R"(","title":"第)" + id + R"(話"})");
    }
    for (int i = 0; i < 3; ++i)
        project.write("nodes/d" + std::to_string(i) + ".json",
                      node_file("d" + std::to_string(i), "[" + paragraph(R"({"type":"text","data":"犬"})") + "]"));
    auto& app = *project.backend.app;
    // Filters by query as well as by event name, because the app's event list is shared by both
    // searches of this test.
    const auto told = [&](const std::string& query) {
        std::vector<J> out;
        for (const auto& event : app.events())
            if (event.event == "search-first-hits" && event.payload["query"] == query) out.push_back(event.payload);
        return out;
    };
    const J answer = project.ok("cmd_search_project", {{"query", "猫"}});
    ASSERT_EQ(answer.size(), static_cast<std::size_t>(NODES));
    const auto events = told("猫");
    ASSERT_EQ(events.size(), 1u);
    // Flattens the event and the answer into one line per fragment, "node/title/text" in listed
    // order. The first-hits limit counts fragments, not nodes, so the nested lists could not be
    // compared directly.
    std::vector<std::string> first, whole;
    for (const auto& [from, into] : {std::pair{events[0]["results"], &first}, std::pair{answer, &whole}})
        for (const auto& result : from)
            for (const auto& fragment : result["fragments"])
                into->push_back(result["node_id"].get<std::string>() + "/" + result["title"].get<std::string>() + "/" +
                                fragment["text"].get<std::string>());
    ASSERT_EQ(first.size(), ::search::FIRST_HITS);
    // The early hits must be the exact beginning of the full answer, or the list would shuffle on
    // the page when the rest arrives.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin()));
    EXPECT_TRUE(first[0].find("/第n") != std::string::npos) << "with their titles: " << first[0];

    EXPECT_EQ(project.ok("cmd_search_project", {{"query", "犬"}}).size(), 3u);
    EXPECT_EQ(told("犬").size(), 0u) << "fewer hits than the first ones come only in the answer";
}

// Follows one app through taking, repeating, switching, refusing and releasing a lock. A direct
// `ProjectLock::acquire` from the test serves as the probe: it fails while the app holds the
// folder.
TEST(LockCommands, OneProjectLockedAtATime) {
    OpenProject a(false), b(false);
    using ::lock::ProjectLock;
    // The calls all go through the first project's backend; the second object only supplies
    // another project folder.
    const auto& app = a;
    EXPECT_TRUE(app.ok("cmd_lock_project", {{"path", a.path().string()}}).is_null());
    // The same folder under another spelling is accepted again instead of colliding with the lock
    // the app already holds.
    EXPECT_TRUE(app.ok("cmd_lock_project", {{"path", a.path().string() + "/."}}).is_null());
    EXPECT_FALSE(ProjectLock::acquire(a.path()));
    // Another project: it is locked, the first released.
    EXPECT_TRUE(app.ok("cmd_lock_project", {{"path", b.path().string()}}).is_null());
    EXPECT_FALSE(fs::exists(a.path() / ".lock"));
    EXPECT_FALSE(ProjectLock::acquire(b.path()));
    // A folder that holds no project (not there, a file, a plain folder) is refused in the words
    // its open would use, before anything is made there: the held lock stays.
    const auto plain = a.path() / "plain";
    fs::create_directories(plain);
    for (const auto& folder : {a.path() / "missing", a.path() / "project.json.zarn", plain}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(app.error("cmd_lock_project", {{"path", folder.string()}}),
                  "Settings file \"" + (folder / "project.json.zarn").string() + "\" not found");
        // Checked after each refusal: a refused switch must not have released the lock on the
        // second project first.
        EXPECT_FALSE(ProjectLock::acquire(b.path()));
    }
    EXPECT_FALSE(fs::exists(plain / ".lock"));
    // A relative path fails with other words than the absolute folders above: the message speaks
    // of the lock file, not of the settings.
    EXPECT_TRUE(app.error("cmd_lock_project", {{"path", "relative"}}).starts_with("Failed to create lock file: "));

    EXPECT_TRUE(app.ok("cmd_unlock_project").is_null());
    EXPECT_FALSE(fs::exists(b.path() / ".lock"));
    // The acquired lock is not kept in a variable, so it does not outlive this statement. The
    // unlock after it then runs with nothing held by the app and must still succeed.
    EXPECT_TRUE(ProjectLock::acquire(b.path()));
    EXPECT_TRUE(app.ok("cmd_unlock_project").is_null());
}

// Uses a real second process for the other holder, with two pipes to fix the order: the child
// locks, the parent is refused, the child ends, the parent succeeds.
TEST(LockCommands, RefusedWhileAnotherProcessHoldsTheLock) {
    OpenProject project(false);
    // `ready` carries the child's report to the parent, and `release` carries the parent's
    // permission to end back to the child.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the lock in this variable until it is told to end. It leaves through
        // `_exit`, which runs no destructors, so its copies of the project and the backend are not
        // torn down under the parent, and the lock goes with the process itself.
        auto held = ::lock::ProjectLock::acquire(project.path());
        char byte = held ? 'y' : 'n';
        (void)::write(ready[1], &byte, 1);
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has tried the lock. Without it the parent could be first and take the
    // lock itself. A byte of 'n' would mean the child failed to get it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_TRUE(project.error("cmd_lock_project", {{"path", project.path().string()}})
                    .starts_with("Failed to acquire lock (Project is likely open in another instance): "));
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    // The child must be gone before the next attempt, since its lock ends only with the process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(project.ok("cmd_lock_project", {{"path", project.path().string()}}).is_null());
    EXPECT_TRUE(project.ok("cmd_unlock_project").is_null());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Places a path in the startup state by hand; the first call takes it out, so the second finds
// nothing and answers null.
TEST(StartupArg, APendingPathIsHandedOutOnce) {
    OpenProject project(false);
    (void)project.backend.app->state<app_fsm::StartupPendingPath>().path.with([](auto& path) { path = "/books/猫"; });
    EXPECT_EQ(project.ok("get_startup_arg"), J("/books/猫"));
    // The test program's own command line names no project.
    EXPECT_TRUE(project.ok("get_startup_arg").is_null());
}

}  // namespace
