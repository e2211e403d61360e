// The bind and node-tree commands end to end through ov-ipc, on a copy of the bind fixture
// project (nested nodes, odd link types and export states, an unreadable bind file, a bind
// whose id differs from its file name) with project_io driven to Opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands_project/project_commands_support.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace project_commands_test;
using test_support::read_file;
using test_support::run_ov_ipc;
using test_support::TempDir;

// The children of `parent` in binder order: the edges sorted by their whole rank texts, byte by
// byte, ties in edge-list order.
std::vector<std::string> children(const json::Value& bind, const std::string& parent) {
    std::vector<std::pair<std::string, std::string>> edges;
    for (const auto& edge : bind["edges"])
        if (edge["parent"] == parent) edges.emplace_back(edge["rank"], edge["child"]);
    // Sorting by the rank alone keeps equal ranks in edge-list order. Comparing whole pairs would
    // settle such ties by child id and hide the order under test.
    std::ranges::stable_sort(edges, {}, &std::pair<std::string, std::string>::first);
    std::vector<std::string> out;
    for (const auto& [rank, child] : edges) out.push_back(child);
    return out;
}

// Builds one drag: `active` is dropped on `over`, under `parent`, moving down or up. An option
// that is not given is left out of the arguments altogether, which is how the tests reach the
// command's own choice of parent and side.
json::Value reorder(const std::string& active, std::optional<std::string> over, std::optional<std::string> parent,
                    std::optional<bool> down, const std::string& bind = "tree") {
    json::Value args = {{"activeId", active}, {"bindId", bind}};
    if (over) args["overId"] = *over;
    if (parent) args["newParentId"] = *parent;
    if (down) args["isMovingDownArg"] = *down;
    return invoke("cmd_reorder_nodes", args);
}

class BindTreeIpc : public ::testing::Test {
protected:
    // Each test gets a fresh fixture object and so a fresh copy, which lets the tests rewrite or
    // delete binds without touching one another.
    void SetUp() override {
        fs::copy(fs::path(OSTREL_FIXTURES_DIR) / "bind_project", project_, fs::copy_options::recursive);
    }
    // Opens the project, waits for the answer and brings project_io to Opened. It returns the same
    // script, so a test can chain its own calls behind it.
    Script& opened(Script& script) const {
        return script.call("cmd_open_project", {{"path", project_.string()}}).answered().project_io_opened();
    }
    // Plays the whole script in one process and returns when it is over. The prefix goes in front
    // of the program, as with `env` to set a variable. A run without protocol errors whose first
    // open reply carries the fixture's project name is the ground for the other checks.
    test_support::OvIpcRun run(const Script& script, const std::vector<std::string>& prefix = {}) const {
        auto ran = run_ov_ipc(dir_.path(), script.lines(), {}, {}, prefix);
        EXPECT_EQ(ran.with_key("error").size(), 0u) << ran.with_key("error").front().dump();
        EXPECT_EQ(ran.replies("cmd_open_project").at(0)["ok"]["name"], "綴じの試し");
        return ran;
    }
    std::vector<std::string> bind_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(project_ / "binds"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::ranges::sort(names);
        return names;
    }

    // dir_ has to be declared before project_, whose initialiser uses it.
    TempDir dir_;
    fs::path project_ = dir_ / "novel";
};

TEST_F(BindTreeIpc, TwoFirstListingsCreateTheTrashAndOneMainBind) {
    // The names are collected into a vector first, so no file is removed while a directory
    // iterator is walking the folder.
    for (const auto& name : bind_files()) fs::remove(project_ / "binds" / name);
    Script script;
    // The first two listings are sent with no wait between them, so both may find the folder
    // empty. The third goes out after both are answered and shows the settled result.
    opened(script).call("cmd_list_binds").call("cmd_list_binds").answered().call("cmd_list_binds");
    auto ran = run(script);
    auto lists = ran.replies("cmd_list_binds");
    ASSERT_EQ(lists.size(), 3u);
    const auto& first = lists[0]["ok"];
    ASSERT_EQ(first.size(), 1u) << lists[0].dump();
    // The id is generated, so it is taken from the first reply and then used to find the file and
    // the log line.
    const std::string main_id = first[0]["id"].get<std::string>();
    EXPECT_EQ(first[0]["name"], "Main Bind");
    for (const auto& list : lists) EXPECT_EQ(list["ok"], first);
    // Two files exist although each listing shows one bind: the trash bind is created but not
    // listed.
    EXPECT_EQ(bind_files(), (std::vector<std::string>{main_id + ".json", "trush.json"}));

    // Counts the places where the text starts in the log. The search resumes one byte after each
    // hit, so it ends when find reports npos.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = ran.stderr_text.find(text); at != std::string::npos; at = ran.stderr_text.find(text, at + 1))
            ++n;
        return n;
    };
    // One message for each bind proves that the second listing reused what the first had created.
    // Equal replies alone would not show a file written twice.
    EXPECT_EQ(count("Auto-generated Trash Bind because it was missing"), 1u) << ran.stderr_text;
    EXPECT_EQ(count("Auto-generated Main Bind " + main_id + " on backend because no active binds existed"), 1u);
}

TEST_F(BindTreeIpc, ListsLoadsSavesAndFindsBinds) {
    // Kept as raw text, so even a change of layout in the stored bind would be noticed after the
    // load.
    const std::string tree_before = read_file(project_ / "binds" / "tree.json");
    Script script;
    // The save is answered before the searches start, because n-x exists nowhere but in the bind
    // being saved. That bind has an odd link type and no primary_asset_ids, to show what the save
    // makes of both.
    opened(script)
        .call("cmd_list_binds")
        .call("cmd_load_bind", {{"bindId", "tree"}})
        .answered()
        .call("cmd_load_bind", {{"bindId", "broken"}})
        .call("cmd_save_bind",
              {{"bind",
                {{"id", "extra"},
                 {"name", "外伝"},
                 {"nodes", {{"n-x", {{"id", "n-x"}, {"asset_id", "asset-d"}, {"link_type", "alias"}}}}},
                 {"edges", json::Value::array({{{"parent", "root"}, {"child", "n-x"}, {"rank", "0|h00001:"}}})}}}})
        .answered()
        .call("cmd_find_bind_containing_node", {{"nodeId", "n-x"}})
        .answered()
        .call("cmd_find_bind_containing_node", {{"nodeId", "n-a1x"}})
        .answered()
        .call("cmd_find_bind_containing_node", {{"nodeId", "nowhere"}});
    auto ran = run(script);

    const auto lists = ran.replies("cmd_list_binds");
    // A set leaves the order of the listing open. The unreadable bind is missing from it without
    // making the whole listing fail, and "extra" is missing because it is saved later.
    std::set<std::string> listed;
    for (const auto& bind : lists.at(0)["ok"]) listed.insert(bind["id"].get<std::string>());
    EXPECT_EQ(listed, (std::set<std::string>{"tree", "drafts"}));  // "drafts" lives in misnamed.json

    auto loads = ran.replies("cmd_load_bind");
    ASSERT_EQ(loads.size(), 2u);
    const auto& nodes = loads[0]["ok"]["nodes"];
    EXPECT_EQ(nodes["n-b"]["link_type"], "primary");
    EXPECT_EQ(nodes["n-b"]["export_state"], "wip");
    EXPECT_EQ(nodes["n-a2"]["export_state"], "outline");
    // The reply may show cleaned-up values, but loading must not write them back to the file.
    EXPECT_EQ(read_file(project_ / "binds" / "tree.json"), tree_before);
    // Loading the unreadable bind by id is an error that tells the position in the file; it does
    // not come back as an empty bind.
    EXPECT_NE(loads[1]["err"].get<std::string>().find(" at line "), std::string::npos) << loads[1].dump();

    EXPECT_TRUE(ran.replies("cmd_save_bind").at(0)["ok"].is_null());
    auto saved = json::Value::parse(read_file(project_ / "binds" / "extra.json"));
    // "alias" was sent and "primary" is stored. The list that was left out is stored as an empty
    // array.
    EXPECT_EQ(saved["nodes"]["n-x"]["link_type"], "primary");
    EXPECT_EQ(saved["primary_asset_ids"], json::Value::array());

    auto finds = ran.replies("cmd_find_bind_containing_node");
    ASSERT_EQ(finds.size(), 3u);
    EXPECT_EQ(finds[0]["ok"], (json::Value{{"id", "extra"}, {"name", "外伝"}}));
    EXPECT_EQ(finds[1]["ok"], (json::Value{{"id", "tree"}, {"name", "本編"}}));
    // A node that is in no bind is a normal answer with null, not an error.
    EXPECT_TRUE(finds[2]["ok"].is_null());
}

TEST_F(BindTreeIpc, ReordersLandWhereDroppedAndRefusalsWriteNothing) {
    // After `call`, the children of `parent` must be exactly `children`, in that order.
    struct Step {
        const char* name;
        json::Value call;
        const char* parent;
        std::vector<std::string> children;
    };
    // The steps share one tree, so each starts from the result of the one before. The top level
    // begins as n-a, n-b, n-c. Step one gives n-b, n-c, n-a, step two restores the start, and step
    // three puts n-c before n-b. In step five the target n-a1 is not at the top level, so n-a2
    // goes to the end of it: n-a, n-c, n-b, n-a2.
    const std::vector<Step> steps = {
        {"after the last", reorder("n-a", "n-c", std::nullopt, true), "root", {"n-b", "n-c", "n-a"}},
        {"before the first", reorder("n-a", "n-b", std::nullopt, false), "root", {"n-a", "n-b", "n-c"}},
        {"dragged up lands before", reorder("n-c", "n-b", std::nullopt, std::nullopt), "root", {"n-a", "n-c", "n-b"}},
        {"into an empty parent", reorder("n-a1x", std::nullopt, "n-b", std::nullopt), "n-b", {"n-a1x"}},
        {"no parent means the top level",
         reorder("n-a2", "n-a1", std::nullopt, std::nullopt),
         "root",
         {"n-a", "n-c", "n-b", "n-a2"}},
        {"into another parent lands before", reorder("n-c", "n-a1", "n-a", std::nullopt), "n-a", {"n-c", "n-a1"}},
    };
    Script script;
    opened(script);
    for (const auto& step : steps) script.add(step.call).answered();
    // The tree is loaded before and after the three refused moves, so that the two replies can be
    // compared. n-a1 is still a child of n-a here, which makes the first move a cycle; the second
    // drops n-a into itself.
    script.call("cmd_load_bind", {{"bindId", "tree"}})
        .answered()
        .add(reorder("n-a", std::nullopt, "n-a1", std::nullopt))
        .add(reorder("n-a", std::nullopt, "n-a", std::nullopt))
        .answered()
        .add(reorder("ghost", std::nullopt, std::nullopt, std::nullopt))
        .answered()
        .call("cmd_load_bind", {{"bindId", "tree"}});
    auto ran = run(script);

    auto replies = ran.replies("cmd_reorder_nodes");
    ASSERT_EQ(replies.size(), steps.size() + 3);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(replies[i].contains("ok")) << steps[i].name << ": " << replies[i].dump();
        EXPECT_EQ(children(replies[i]["ok"], steps[i].parent), steps[i].children) << steps[i].name;
        // A move changes an edge and neither adds nor loses one, so the six edges of the fixture
        // stay six.
        EXPECT_EQ(replies[i]["ok"]["edges"].size(), 6u) << steps[i].name;
    }
    // Index 3 is the step into an empty parent. With no neighbour to fit between, the child takes
    // the starting rank.
    EXPECT_EQ(replies[3]["ok"]["edges"][5],
              (json::Value{{"parent", "n-b"}, {"child", "n-a1x"}, {"rank", "0|h00001:"}}));
    EXPECT_EQ(replies[steps.size()]["err"], "Circular move blocked");
    EXPECT_EQ(replies[steps.size() + 1]["err"], "Circular move blocked");
    EXPECT_EQ(replies[steps.size() + 2]["err"], "Active node edge not found");
    auto loads = ran.replies("cmd_load_bind");
    ASSERT_EQ(loads.size(), 2u);
    // The whole bind is compared, so a refusal that had changed a rank or a node would show.
    EXPECT_EQ(loads[1], loads[0]);
}

TEST_F(BindTreeIpc, TwentyDragsIntoOneGapKeepTheDroppedOrder) {
    // The nodes object stays empty although the edges name ids, since a reorder finds its node by
    // the edge.
    json::Value bind = {{"id", "gap"}, {"name", "隙間"}, {"nodes", json::Value::object()}};
    json::Value edges = json::Value::array({{{"parent", "root"}, {"child", "first"}, {"rank", "0|h00001:"}},
                                            {{"parent", "root"}, {"child", "last"}, {"rank", "0|h00002:"}}});
    std::vector<std::string> expected{"first"};
    Script script;
    opened(script);
    for (int i = 0; i < 20; ++i) {
        const std::string id = "n" + std::to_string(i);
        // Each node starts with an edge under "shelf", because a move of a node that has no edge
        // is refused. Their equal ranks do not matter, as each node leaves the shelf.
        edges.push_back({{"parent", "shelf"}, {"child", id}, {"rank", "0|h00001:"}});
        // Dropping on "first" while moving down means right behind it, so each new node squeezes
        // between "first" and the one dropped before. After n0, n1 and n2 the order is first, n2,
        // n1, n0, last.
        script.add(reorder(id, "first", "root", true, "gap")).answered();
        expected.insert(expected.begin() + 1, id);  // right after "first", before the one dropped there last
    }
    expected.push_back("last");
    bind["edges"] = edges;
    // The bind must be on disk before the run starts. The script above only describes the calls.
    test_support::write_file(project_ / "binds" / "gap.json", bind.dump(2));
    auto ran = run(script);

    auto replies = ran.replies("cmd_reorder_nodes");
    ASSERT_EQ(replies.size(), 20u);
    const auto last = replies.back()["ok"];
    EXPECT_EQ(children(last, "root"), expected);
    // A starting rank such as "0|h00001:" has 9 characters, so twenty insertions into the same gap
    // may lengthen a rank by 7 at most.
    for (const auto& edge : last["edges"]) EXPECT_LE(edge["rank"].get<std::string>().size(), 16u) << edge.dump();
    EXPECT_EQ(json::Value::parse(read_file(project_ / "binds" / "gap.json"))["edges"], last["edges"]);
}

// Nine changes to one bind file are sent without waiting for answers. Each has to build on the
// result of the others; if two read the same old file, the later write would drop the earlier
// change.
TEST_F(BindTreeIpc, AddsAndAReorderSentTogetherKeepEveryChange) {
    Script script;
    opened(script);
    for (int i = 0; i < 8; ++i) {
        script.call("cmd_add_node", {{"title", "幕 " + std::to_string(i)}, {"nodeType", "text"}, {"bindId", "tree"}});
        if (i == 3) script.add(reorder("n-c", "n-a", std::nullopt, false));
    }
    // The load waits for the answers, so it sees the bind after the last change.
    script.answered().call("cmd_load_bind", {{"bindId", "tree"}});
    auto ran = run(script);

    const auto bind = ran.replies("cmd_load_bind").at(0)["ok"];
    auto adds = ran.replies("cmd_add_node");
    ASSERT_EQ(adds.size(), 8u);
    // The new nodes are looked up in a set, as the order in which they reached the top level is
    // left open.
    std::set<std::string> top;
    for (const auto& child : children(bind, "root")) top.insert(child);
    for (const auto& add : adds) {
        ASSERT_TRUE(add.contains("ok")) << add.dump();
        const std::string id = add["ok"]["vnode_id"].get<std::string>();
        EXPECT_TRUE(bind["nodes"].contains(id)) << id;
        EXPECT_TRUE(top.contains(id)) << id;
        EXPECT_TRUE(fs::exists(project_ / "AssetMetadata" / (add["ok"]["asset_id"].get<std::string>() + ".json")));
    }
    EXPECT_TRUE(ran.replies("cmd_reorder_nodes").at(0).contains("ok"));
    // The reorder sent in the middle put n-c before n-a, and the added nodes stand behind the
    // three old ones whenever they arrived.
    const auto order = children(bind, "root");
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"n-c", "n-a", "n-b"}));
    // Six edges from the fixture and eight new ones make 14; the reorder adds none.
    EXPECT_EQ(bind["edges"].size(), 14u);
}

// The id that a rename takes is that of the asset, not of the node in the tree: "asset-b" is
// found, "n-b" is not. The third call is sent after the machine has gone to Closed.
TEST_F(BindTreeIpc, RenamesInOpenedAndRefusesInClosed) {
    Script script;
    opened(script)
        .call("cmd_rename_node", {{"nodeId", "asset-b"}, {"newTitle", "改題"}})
        .answered()
        .call("cmd_rename_node", {{"nodeId", "n-b"}, {"newTitle", "改題"}})
        .answered()
        .project_io_to("Closed")
        .call("cmd_rename_node", {{"nodeId", "asset-c"}, {"newTitle", "不可"}});
    // Nine hours east of UTC: the stamp is UTC all the same.
    auto ran = run(script, {"env", "TZ=JST-9"});
    auto renames = ran.replies("cmd_rename_node");
    ASSERT_EQ(renames.size(), 3u);
    EXPECT_TRUE(renames[0]["ok"].is_null()) << renames[0].dump();
    EXPECT_EQ(renames[1]["err"], "Asset metadata for id n-b not found");
    EXPECT_EQ(renames[2]["err"], "Cannot rename node while Closed");
    const auto renamed = json::Value::parse(read_file(project_ / "AssetMetadata" / "asset-b.json"));
    EXPECT_EQ(renamed["title"], "改題");
    // In this zone a local stamp would end in "+09:00".
    EXPECT_TRUE(renamed["updated_at"].get<std::string>().ends_with("+00:00")) << renamed["updated_at"].dump();
    // The refused rename must leave the old title on disk.
    EXPECT_EQ(json::Value::parse(read_file(project_ / "AssetMetadata" / "asset-c.json"))["title"], "節 c");
}

TEST_F(BindTreeIpc, AddNodeChecksTheWriteGuardThenTheAssetThenTheBindId) {
    // None of these has a bindId, so the first two errors show that the type and the asset are
    // checked before the bind id. The third has nothing else wrong and reaches that last check.
    const json::Value without_bind[] = {
        {{"title", "t"}, {"nodeType", "bogus"}},
        {{"title", "t"}, {"nodeType", "text"}, {"assetIdArg", "missing"}},
        {{"title", "t"}, {"nodeType", "text"}},
    };
    Script script;
    opened(script);
    // One at a time: the answers come in the order of the calls.
    for (const auto& args : without_bind) script.call("cmd_add_node", args).answered();
    script.project_io_to("Closed");
    // In Closed the same three calls meet the guard first and get one common error, so the order
    // of their answers does not matter here.
    for (const auto& args : without_bind) script.call("cmd_add_node", args);
    auto ran = run(script);
    auto adds = ran.replies("cmd_add_node");
    ASSERT_EQ(adds.size(), 6u);
    EXPECT_EQ(adds[0]["err"], "Unknown asset type (not in capability catalog): bogus");
    EXPECT_EQ(adds[1]["err"], "Existing asset missing not found");
    EXPECT_EQ(adds[2]["err"], "bind_id is required");
    for (const auto& refused : {adds[3], adds[4], adds[5]})
        EXPECT_EQ(refused["err"], "Cannot write: project_io is not in a writable lifecycle state (state=Closed)");
}

}  // namespace
