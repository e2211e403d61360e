// The bind commands through the dispatcher, on a copy of a small fixture project whose binds
// hold nested nodes, odd link types and export states, an unreadable file and a file whose
// record carries another id.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands_project/opened_project_support.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::OpenedProject;

// Opens a fresh copy of the fixture for each test. The tests arrange the binds folder directly on
// disk, call a command, then compare its answer with the files left behind and, for listings, with
// the captured log.
class BindCommands : public ::testing::Test {
protected:
    void SetUp() override { project_.drive_project_io({"LOAD_START", "LOAD_SUCCESS"}, "Opened"); }
    // Empties the folder but keeps it, so a listing meets a project without any bind, the trash
    // included.
    void remove_binds() {
        for (const auto& entry : fs::directory_iterator(project_.path() / "binds")) fs::remove(entry.path());
    }
    std::vector<std::string> bind_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(project_.path() / "binds"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to be compared with a
        // fixed list.
        std::ranges::sort(names);
        return names;
    }

    OpenedProject project_{"bind_project"};
};

TEST_F(BindCommands, ListSkipsTrashAndUnreadableBindsAndNamesBindsByTheirRecordId) {
    ::testing::internal::CaptureStdout();
    auto listed = project_.call("cmd_list_binds");
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    std::vector<std::string> ids;
    for (const auto& bind : listed.value) ids.push_back(bind["id"].get<std::string>());
    std::ranges::sort(ids);
    // Of four files two are listed: broken.json cannot be read and trush.json is left out.
    // misnamed.json appears as "drafts", so the id comes from the record and not from the file
    // name.
    EXPECT_EQ(ids, (std::vector<std::string>{"drafts", "tree"}));
    // The same four files remain: with active binds and a trash bind present, the listing has
    // nothing to create.
    EXPECT_EQ(bind_files(), (std::vector<std::string>{"broken.json", "misnamed.json", "tree.json", "trush.json"}));
    EXPECT_EQ(log.find("Auto-generated"), std::string::npos);
}

TEST_F(BindCommands, ListOnAProjectWithoutBindsCreatesTrashAndMainBindAndLogsBoth) {
    remove_binds();
    ::testing::internal::CaptureStdout();  // the log's terminal lines
    auto listed = project_.call("cmd_list_binds");
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    ASSERT_EQ(listed.value.size(), 1u);
    // The id is generated anew on each run, so the test takes it from the answer and uses it to
    // find the file and the log line.
    const std::string main_id = listed.value[0]["id"].get<std::string>();
    // An entry of the listing carries id and name only; nodes and edges come with cmd_load_bind.
    EXPECT_EQ(listed.value[0], (json::Value{{"id", main_id}, {"name", "Main Bind"}}));
    EXPECT_EQ(main_id.size(), 36u);
    // Compared as a whole record, so the generated trash bind must have its empty collections
    // written out, not left away.
    EXPECT_EQ(project_.read_json("binds/trush.json"), (json::Value{{"id", "trush"},
                                                                   {"name", "Trash"},
                                                                   {"nodes", json::Value::object()},
                                                                   {"edges", json::Value::array()},
                                                                   {"primary_asset_ids", json::Value::array()}}));
    EXPECT_EQ(project_.read_json("binds/" + main_id + ".json")["name"], "Main Bind");
    EXPECT_NE(log.find("Auto-generated Trash Bind because it was missing"), std::string::npos) << log;
    EXPECT_NE(log.find("Auto-generated Main Bind " + main_id + " on backend because no active binds existed"),
              std::string::npos)
        << log;

    auto again = project_.call("cmd_list_binds");
    // The second listing must find the bind the first one made. A new one would show as another id
    // or a third file.
    EXPECT_EQ(again.value, listed.value);
    EXPECT_EQ(bind_files().size(), 2u);
}

TEST_F(BindCommands, ConcurrentFirstListingsCreateOneMainBind) {
    remove_binds();
    std::vector<shell::headless::PendingReply> pending;
    // All eight calls are sent before any reply is awaited, so they can overlap. Looking for an
    // active bind and creating one must act as a single step, or two calls could each find none
    // and each make one.
    for (int i = 0; i < 8; ++i) pending.push_back(project_.backend().app->invoke("cmd_list_binds"));
    std::vector<json::Value> answers;
    for (auto& reply : pending) {
        auto got = reply.wait();
        // wait() may come back without a reply, so that is tested before the reply is used.
        ASSERT_TRUE(got && got->ok);
        answers.push_back(got->value);
    }
    // The trash bind and one main bind, however many calls ran.
    EXPECT_EQ(bind_files().size(), 2u);
    // Equal answers mean that each caller was given the id of the bind that was kept.
    for (const auto& answer : answers) EXPECT_EQ(answer, answers.front());
}

TEST_F(BindCommands, ListWithOnlyTheTrashBindCreatesOnlyTheMainBind) {
    for (const auto* name : {"tree.json", "broken.json", "misnamed.json"}) fs::remove(project_.path() / "binds" / name);
    // Kept as raw text, so that even a rewrite with equal values would be noticed below.
    const std::string trash_before = project_.read("binds/trush.json");
    ::testing::internal::CaptureStdout();
    auto listed = project_.call("cmd_list_binds");
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(project_.read("binds/trush.json"), trash_before);
    EXPECT_EQ(log.find("Auto-generated Trash Bind"), std::string::npos);
    // The two binds are created independently: a trash bind that exists does not count as an
    // active one, so the main bind is still made.
    EXPECT_NE(log.find("Auto-generated Main Bind"), std::string::npos);
}

// A bind file that cannot be read keeps no project from opening: it is passed over, left as it
// was, logged and named to the page; with no other bind but the trash, the listing makes a main
// bind beside it. A folder named like a bind file is no bind file at all. Loading the bind names
// the file.
TEST_F(BindCommands, ListPassesOverABindFileThatCannotBeReadAndNamesIt) {
    for (const auto* name : {"tree.json", "broken.json", "misnamed.json"}) fs::remove(project_.path() / "binds" / name);
    const fs::path only = project_.path() / "binds" / "only.json";
    // Wraps a step that makes only.json so that it first clears what the last case left. "make" is
    // captured by copy because the returned function runs long after this call has ended; the path
    // it uses outlives the loop.
    const auto replace_with = [&](const std::function<void()>& make) {
        return [&, make] {
            // remove_all copes with each kind of entry the cases leave, a folder included, and for
            // the symlink removes the link and not /dev/zero.
            fs::remove_all(only);
            // Also drops the main bind of the case before, so the next listing has to make one
            // again. bind_files() returns a finished list, so removing files does not disturb the
            // loop.
            for (const auto& file : bind_files())
                if (file != "trush.json") fs::remove_all(project_.path() / "binds" / file);
            make();
        };
    };
    // Takes the text by value and copies it into the function for the same reason: it is written
    // only when the case runs.
    const auto text = [&](std::string content) {
        return replace_with([&, content] { test_support::write_file(only, content); });
    };
    const std::string read_failure = "Cannot read \"binds/only.json\": ";
    const std::string in_only = " in \"binds/only.json\"";
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string error;  // none for what is no bind file
    };
    // The order matters once: "too large" has no clearing step and grows the file left by "not
    // UTF-8" to 67108865 bytes, one above the limit. Columns count from 1: the cut text is 18
    // characters long and ends at column 18, while for the wrong shape column 37 is the space
    // before the bracket. The folder comes with an empty error, as it is passed over silently.
    const Case cases[] = {
        {"not UTF-8", text("{\"id\": \"only\", \"name\": \"\xff\"}"),
         read_failure + "stream did not contain valid UTF-8"},
        {"too large", [&] { fs::resize_file(only, (std::uintmax_t{64} << 20) + 1); },
         read_failure + "larger than the 64 MiB read limit"},
        {"cut short", text("{\"id\": \"only\", \"na"), "EOF while parsing a string at line 1 column 18" + in_only},
        {"nodes of the wrong shape", text(R"({"id": "only", "name": "x", "nodes": []})"),
         "invalid type: sequence, expected a map at line 1 column 37" + in_only},
        {"an array", text("[]"),
         "invalid length 0, expected struct ProjectBind with 5 elements at line 1 column 2" + in_only},
        {"a FIFO", replace_with([&] { ASSERT_EQ(::mkfifo(only.c_str(), 0600), 0); }),
         read_failure + "not a regular file"},
        {"a link to /dev/zero", replace_with([&] { fs::create_symlink("/dev/zero", only); }),
         read_failure + "not a regular file"},
        {"a folder", replace_with([&] { fs::create_directory(only); }), ""},
    };
    auto& app = *project_.backend().app;
    for (const auto& c : cases) {
        c.make();
        // What a small file held (a FIFO is never read: it would wait).
        const bool small_file = fs::is_regular_file(only) && fs::file_size(only) < 1024;
        // Stays empty for the large file, the link, the FIFO and the folder, whose content is not
        // compared afterwards.
        const std::string before = small_file ? project_.read("binds/only.json") : "";
        // Marks where this case's events start, so the wait below cannot be satisfied by an event
        // of an earlier case.
        const std::size_t events_before = app.events().size();
        ::testing::internal::CaptureStdout();  // the log's terminal lines
        auto listed = project_.call("cmd_list_binds");
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(listed.ok) << c.what << ": " << listed.value.dump();
        ASSERT_EQ(listed.value.size(), 1u) << c.what;
        const std::string main_id = listed.value[0]["id"].get<std::string>();
        EXPECT_EQ(listed.value[0], (json::Value{{"id", main_id}, {"name", "Main Bind"}})) << c.what;
        // The list is sorted, and it shows three things at once: the odd entry was left in place,
        // the trash is still there and exactly one main bind stands beside them.
        EXPECT_EQ(bind_files(), (std::vector<std::string>{main_id + ".json", "only.json", "trush.json"})) << c.what;
        if (small_file) {
            EXPECT_EQ(project_.read("binds/only.json"), before) << c.what;
        }
        // Emitted before the answer.
        const auto named = app.wait_for_event("binds-unreadable", std::chrono::milliseconds(0), events_before);
        // For the folder there must be neither event nor log line, and the rest of the checks,
        // which need an error text, are skipped.
        if (c.error.empty()) {
            EXPECT_FALSE(named) << c.what;
            EXPECT_EQ(log.find("passed over"), std::string::npos) << c.what << ": " << log;
            continue;
        }
        ASSERT_TRUE(named) << c.what;
        // The payload is an array with one text per unreadable file. The same text must then
        // appear in the log and as the answer of cmd_load_bind, so the three cannot drift apart.
        EXPECT_EQ(named->payload, json::Value::array({c.error})) << c.what;
        EXPECT_NE(log.find("Bind file passed over: " + c.error), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(project_.call("cmd_load_bind", {{"bindId", "only"}}).value, c.error) << c.what;
        // Listed again, the main bind it made lists and none is added.
        EXPECT_EQ(project_.call("cmd_list_binds").value, listed.value) << c.what;
    }
}

TEST_F(BindCommands, LoadNormalisesNodesWithoutRewritingTheFile) {
    const std::string before = project_.read("binds/tree.json");
    auto loaded = project_.call("cmd_load_bind", {{"bindId", "tree"}});
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    const auto& nodes = loaded.value["nodes"];
    // Runs over the whole map, so nested nodes are covered as well as those at the top.
    for (const auto& [id, node] : nodes.items()) EXPECT_EQ(node["link_type"], "primary") << id;
    // The known states "ready" and "exclude" must come through at any depth; normalising must not
    // flatten them all to "wip".
    EXPECT_EQ(nodes["n-a"]["export_state"], "ready");
    EXPECT_EQ(nodes["n-b"]["export_state"], "wip");
    EXPECT_EQ(nodes["n-a1"]["export_state"], "wip");
    EXPECT_EQ(nodes["n-a1x"]["export_state"], "exclude");
    // The normalised form exists in the answer only. Opening a bind must not change the user's
    // file.
    EXPECT_EQ(project_.read("binds/tree.json"), before);
}

TEST_F(BindCommands, LoadFailures) {
    auto broken = project_.call("cmd_load_bind", {{"bindId", "broken"}});
    EXPECT_FALSE(broken.ok);
    // Only the position is looked for here, which shows that the answer is the parser's error.
    EXPECT_NE(broken.value.get<std::string>().find(" at line 1 column "), std::string::npos) << broken.value.dump();
    EXPECT_FALSE(project_.call("cmd_load_bind", {{"bindId", "absent"}}).ok);
}

TEST_F(BindCommands, SaveStoresTheNormalisedBindUnderItsOwnIdAndFindLocatesNodes) {
    // The bind leaves out "edges" and the node's "export_state" and uses the link type "mirror",
    // so the stored file shows what saving fills in or replaces: an empty array, "wip" and
    // "primary".
    json::Value bind = {{"id", "drafts"},
                        {"name", "改稿"},
                        {"nodes", {{"n-z", {{"id", "n-z"}, {"asset_id", "asset-a"}, {"link_type", "mirror"}}}}},
                        {"primary_asset_ids", json::Value::array()}};
    auto saved = project_.call("cmd_save_bind", {{"bind", bind}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_TRUE(saved.value.is_null());
    // The file is named after the record's id. The fixture's own "drafts" record sits in
    // misnamed.json, and the save does not go by that name.
    auto stored = project_.read_json("binds/drafts.json");
    EXPECT_EQ(stored["name"], "改稿");
    EXPECT_EQ(stored["edges"], json::Value::array());
    EXPECT_EQ(stored["nodes"]["n-z"]["link_type"], "primary");
    EXPECT_EQ(stored["nodes"]["n-z"]["export_state"], "wip");

    // The node is found although it is nested, and the answer has the short id and name form of
    // the listing.
    EXPECT_EQ(project_.call("cmd_find_bind_containing_node", {{"nodeId", "n-a1x"}}).value,
              (json::Value{{"id", "tree"}, {"name", "本編"}}));
    auto nowhere = project_.call("cmd_find_bind_containing_node", {{"nodeId", "n-z"}});
    EXPECT_TRUE(nowhere.ok);
    EXPECT_TRUE(nowhere.value.is_null());
}

TEST_F(BindCommands, SaveRefusals) {
    // Sent while the project is still open, so the refusal comes from decoding the argument and
    // not from the lifecycle check. "edges" may be left out, as the save above shows, but "name"
    // may not.
    auto unnamed = project_.call("cmd_save_bind", {{"bind", {{"id", "x"}}}});
    EXPECT_FALSE(unnamed.ok);
    EXPECT_EQ(unnamed.value, "invalid args `bind` for command `cmd_save_bind`: missing field `name`");

    project_.drive_project_io({"CLOSE_PROJECT"}, "Closed");
    // This bind has the name the first one lacked, so the closed state is the reason left for
    // refusing it.
    auto closed = project_.call("cmd_save_bind", {{"bind", {{"id", "x"}, {"name", "x"}}}});
    EXPECT_EQ(closed.value, "Cannot write: project_io is not in a writable lifecycle state (state=Closed)");
    // The refusal has to come before the file is created, not after an empty one is left behind.
    EXPECT_FALSE(fs::exists(project_.path() / "binds" / "x.json"));
}

}  // namespace
