// Adding, saving, loading, probing and removing nodes end to end through ov-ipc, under the
// write guard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands_project/project_commands_support.hpp"
#include "json/parse.hpp"
#include "model/tiptap.hpp"
#include "support/fifo_rescue.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;

// Exercises node commands against a small project and checks both the replies and the files they
// leave. The fixture writes the project to disk, and a Script must then open it in the backend and
// bring project io to Opened before writes are accepted; the opened helper does both. The save and
// add helpers build the requests that tests place between state changes. Replies are picked out by
// command and index after the run, so the order of the calls in a script decides which expectation
// belongs to which call.
const std::string FIRST_ID = "0190a0b4-1111-7000-8000-000000000001";
const std::string SECOND_ID = "0190a0b4-1111-7000-8000-000000000002";
// Left open at the end: a check appends the state and a bracket, as in "(state=" + "Loading" +
// ")".
const std::string GUARD_TEXT = "Cannot write: project_io is not in a writable lifecycle state (state=";

// The document travels as JSON text inside the arguments, hence the dump, and not as a nested
// object.
json::Value save(const json::Value& document, const std::string& path = "nodes/ch1.json") {
    return invoke("cmd_save_node_content", {{"relPath", path}, {"content", document.dump()}});
}

// Without a parent the argument is left out altogether; the node then hangs under "root", as the
// edge check below shows.
json::Value add(const std::string& title, std::optional<std::string> parent = std::nullopt) {
    json::Value args = {{"title", title}, {"nodeType", "text"}, {"bindId", "main"}};
    if (parent) args["parentId"] = *parent;
    return invoke("cmd_add_node", args);
}

// GoogleTest builds a new fixture for every test, so files and ids from one test do not reach
// another.
class NodeContentIpc : public ::testing::Test {
protected:
    void SetUp() override { write_project(project_); }
    // Appends to the caller's script and returns the same object, so more calls can be chained on.
    // Opening the project is not enough for writing, as the write guard test shows, so it goes on
    // to the Opened state.
    Script& opened(Script& script) const {
        return script.call("cmd_open_project", {{"path", project_.string()}}).answered().project_io_opened();
    }
    // Must stay declared before project_, whose initializer uses it: members are initialized in
    // order of declaration.
    TempDir dir_;
    fs::path project_ = dir_ / "novel";
    json::Value document_ = ruby_document(FIRST_ID, SECOND_ID);
};

TEST_F(NodeContentIpc, SavesLoadsProbesAndRemovesANode) {
    // The normalized form is what the probes are given as expected content, since it can differ
    // from the document sent to the save.
    const json::Value stored = *model::tiptap::normalize_content_to_vir_value(document_);
    Script script;
    // The same save goes out twice, then the probe is asked with no expectation, the content
    // wrapped in an object, the bare content, and "{}". After the removal it is asked again with
    // text that is not JSON, and the file is removed a second time.
    opened(script)
        .add(save(document_))
        .answered()
        .add(save(document_))
        .answered()
        .call("cmd_load_node_content", {{"relPath", "nodes/ch1.json"}})
        .call("cmd_probe_node_disk", {{"nodeId", "ch1"}})
        .answered()
        .call("cmd_probe_node_disk",
              {{"nodeId", "ch1"}, {"expectedContentJson", json::Value{{"content", stored}}.dump()}})
        .answered()
        .call("cmd_probe_node_disk", {{"nodeId", "ch1"}, {"expectedContentJson", stored.dump()}})
        .answered()
        .call("cmd_probe_node_disk", {{"nodeId", "ch1"}, {"expectedContentJson", "{}"}})
        .answered()
        .call("cmd_remove_node_file", {{"relPath", "nodes/ch1.json"}})
        .answered()
        .call("cmd_probe_node_disk", {{"nodeId", "ch1"}, {"expectedContentJson", "not json"}})
        .answered()
        .call("cmd_remove_node_file", {{"relPath", "nodes/ch1.json"}});
    auto run = run_ov_ipc(dir_.path(), script.lines());
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();

    auto saves = run.replies("cmd_save_node_content");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0]["ok"], true) << saves[0].dump();
    // False here is an ordinary reply to saving the same document again, not a failure; failures
    // arrive under "err".
    EXPECT_EQ(saves[1]["ok"], false);

    auto loaded = run.replies("cmd_load_node_content").at(0)["ok"];
    ASSERT_EQ(loaded["type"], "doc") << loaded.dump();
    ASSERT_EQ(loaded["content"].size(), 2u);
    EXPECT_EQ(loaded["content"][0]["attrs"]["id"], FIRST_ID);
    EXPECT_EQ(loaded["content"][1]["attrs"]["id"], SECOND_ID);
    EXPECT_EQ(loaded["content"][0]["content"][0]["marks"][0]["attrs"]["ruby"], "わがはい");

    auto probes = run.replies("cmd_probe_node_disk");
    ASSERT_EQ(probes.size(), 5u);
    const auto& found = probes[0]["ok"];
    EXPECT_EQ(found["project_io_state"], "Opened");
    EXPECT_EQ(found["file_exists"], true);
    EXPECT_EQ(found["exit_in_progress"], false);
    // With no expectation given the match is null, which keeps "not asked" apart from false.
    EXPECT_TRUE(found["expected_matches_disk"].is_null());
    EXPECT_TRUE(found["disk_content_hash"].is_string());
    EXPECT_EQ(probes[1]["ok"]["expected_matches_disk"], true);
    EXPECT_EQ(probes[2]["ok"]["expected_matches_disk"], true);
    EXPECT_EQ(probes[3]["ok"]["expected_matches_disk"], false);
    // With the file gone the probe still succeeds, even though the expected text cannot be parsed.
    EXPECT_EQ(probes[4]["ok"]["file_exists"], false);
    EXPECT_TRUE(probes[4]["ok"]["file_len"].is_null());

    // Covers both removals: removing a file that is already gone also answers with null.
    for (const auto& removed : run.replies("cmd_remove_node_file")) EXPECT_TRUE(removed["ok"].is_null());
    EXPECT_FALSE(fs::exists(project_ / "nodes" / "ch1.json"));
}

// The same pair of save and add is tried at five stages: after the open alone, after project io
// starts, in Loading, in Opened and in Closing. The first three are refused and the last two go
// through.
TEST_F(NodeContentIpc, TheWriteGuardFollowsTheProjectIoMachine) {
    Script script;
    script.call("cmd_open_project", {{"path", project_.string()}})
        .answered()
        .add(save(document_))
        .add(add("序"))
        .answered()
        .start_project_io()
        .add(save(document_))
        .add(add("序"))
        .answered()
        .project_io_to("Loading")
        .add(save(document_))
        .add(add("序"))
        .answered()
        .project_io_to("Opened")
        .add(save(document_, "nodes/opened.json"))
        .add(add("序"))
        .answered()
        .project_io_to("Closing")
        .add(save(document_, "nodes/closing.json"))
        .add(add("跋"))
        .answered();
    auto run = run_ov_ipc(dir_.path(), script.lines());
    ASSERT_EQ(run.with_key("error").size(), 0u) << run.with_key("error").front().dump();

    auto saves = run.replies("cmd_save_node_content");
    auto adds = run.replies("cmd_add_node");
    ASSERT_EQ(saves.size(), 5u);
    ASSERT_EQ(adds.size(), 5u);
    // Closed appears twice because starting project io does not by itself leave that state.
    const char* refused[] = {"Closed", "Closed", "Loading"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(saves[i]["err"], GUARD_TEXT + refused[i] + ")") << i;
        EXPECT_EQ(adds[i]["err"], GUARD_TEXT + refused[i] + ")") << i;
    }
    EXPECT_EQ(saves[3]["ok"], true);
    EXPECT_EQ(saves[4]["ok"], true);
    EXPECT_TRUE(adds[3].contains("ok"));
    EXPECT_TRUE(adds[4].contains("ok"));
    // Closing still accepts writes, so a last save reaches the disk while the project shuts down.
    EXPECT_TRUE(fs::exists(project_ / "nodes" / "closing.json"));
}

// The first add succeeds and the second names a parent that does not exist. Files are read after
// both, so matching the first reply also shows that the refused add changed neither the bind nor
// the record.
TEST_F(NodeContentIpc, AddsANodeWithItsRecordFileAndEdge) {
    Script script;
    opened(script).add(add("第一章")).answered().add(add("幽霊", "ghost")).answered();
    auto run = run_ov_ipc(dir_.path(), script.lines());
    auto adds = run.replies("cmd_add_node");
    ASSERT_EQ(adds.size(), 2u);
    ASSERT_TRUE(adds[0].contains("ok")) << adds[0].dump();
    const auto& added = adds[0]["ok"];
    std::vector<std::string> keys;
    // Collects keys in iteration order, so the comparison fixes their order in the reply as well
    // as their names.
    for (const auto& [key, value] : added.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"vnode_id", "asset_id", "updated_bind", "new_asset"}));
    const std::string asset_id = added["asset_id"];
    const std::string vnode_id = added["vnode_id"];

    auto record = *json::parse(read_file(project_ / "AssetMetadata" / (asset_id + ".json")));
    // Comparing dumps is stricter than comparing values: the key order of the file has to match
    // the reply too.
    EXPECT_EQ(record.dump(), added["new_asset"].dump());
    EXPECT_EQ(record["path"], "nodes/" + asset_id + ".json");
    EXPECT_EQ(record["title"], "第一章");
    auto bind = *json::parse(read_file(project_ / "binds" / "main.json"));
    EXPECT_EQ(bind.dump(), added["updated_bind"].dump());
    // The new vnode id is spliced into the raw string, giving one edge from root to that node.
    EXPECT_EQ(bind["edges"].dump(),
              json::Value::parse(R"([{"parent":"root","child":")" + vnode_id + R"(","rank":"0|h00001:"}])").dump());
    EXPECT_EQ(bind["nodes"][vnode_id]["asset_id"], asset_id);
    auto node = *json::parse(read_file(project_ / "nodes" / (asset_id + ".json")));
    // A new node is not blank: its content starts with one paragraph that holds no data.
    EXPECT_EQ(node["content"]["data"][0]["node"], (json::Value{{"type", "paragraph"}, {"data", json::Value::array()}}));

    EXPECT_EQ(adds[1]["err"], "Parent node ghost not found in bind main");
    // One record for two adds: the refused one left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(project_ / "AssetMetadata"), {}), 1);
}

TEST_F(NodeContentIpc, RefusesNodePathsOutsideTheNodesFolder) {
    Script script;
    opened(script);
    // Wrong or cut extensions, wrong case in folder or extension, a trailing slash, a climb to the
    // parent, a nested folder and an absolute path.
    const std::string bad[] = {"nodes/.jso", "Nodes/a.json",    "nodes/a.JSON",   "nodes/a.jso",
                               "nodes/a/",   "nodes/../a.json", "nodes/a/b.json", "/nodes/a.json"};
    for (const auto& path : bad) {
        script.call("cmd_load_node_content", {{"relPath", path}})
            .add(save(document_, path))
            .call("cmd_remove_node_file", {{"relPath", path}})
            .answered();
    }
    // An empty node id passes the path check and meets the broker's own check.
    script.add(save(document_, "nodes/.json"));
    auto run = run_ov_ipc(dir_.path(), script.lines());
    for (const char* command : {"cmd_load_node_content", "cmd_save_node_content", "cmd_remove_node_file"}) {
        auto replies = run.replies(command);
        // At least as many, not exactly, since the save command has one more reply from the empty
        // id.
        ASSERT_GE(replies.size(), std::size(bad)) << command;
        for (std::size_t i = 0; i < std::size(bad); ++i)
            EXPECT_EQ(replies[i]["err"], "Invalid node path format: " + bad[i]) << command;
    }
    // The last reply belongs to "nodes/.json". It must be an error, but with a text other than the
    // path check's, which shows that it got past that check.
    auto empty = run.replies("cmd_save_node_content").back();
    ASSERT_TRUE(empty.contains("err"));
    EXPECT_NE(empty["err"], "Invalid node path format: nodes/.json");
    EXPECT_EQ(std::distance(fs::directory_iterator(project_ / "nodes"), {}), 0);
}

// Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
// like a plain file could hang the backend. Three readers meet it first, and the save of another
// node afterwards shows that the backend still answers.
TEST_F(NodeContentIpc, AFifoAmongTheNodesStallsNoReaderAndNoLaterSave) {
    fs::create_directories(project_ / "nodes");
    const fs::path fifo = project_ / "nodes" / "x.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refused = "Cannot read \"nodes/x.json\": not a regular file";
    Script script;
    opened(script)
        .call("check_node_data", {{"nodeId", "x"}, {"dryRun", true}})
        .call("cmd_load_node_content", {{"relPath", "nodes/x.json"}})
        .call("cmd_search_project", {{"query", "わがはい"}})
        .answered()
        .add(save(document_))
        .answered();
    // Has to exist before the run, because run_ov_ipc is the call that would hang if a reader
    // blocked on the FIFO.
    test_support::FifoRescue rescue(fifo);
    auto run = run_ov_ipc(dir_.path(), script.lines());

    auto checked = run.replies("check_node_data").at(0)["ok"];
    // The check reports the full path, whereas the load quotes the path relative to the project.
    EXPECT_EQ(checked["results"][0]["details"],
              "Could not read file: Cannot read \"" + fifo.string() + "\": not a regular file")
        << checked.dump();
    EXPECT_EQ(run.replies("cmd_load_node_content").at(0)["err"], refused);
    // The search covers the whole project and still succeeds, so one unreadable node does not fail
    // it.
    EXPECT_TRUE(run.replies("cmd_search_project").at(0).contains("ok"));
    EXPECT_EQ(run.replies("cmd_save_node_content").at(0)["ok"], true);
}

}  // namespace
