// Renaming nodes and changing one bind from several commands at once, through the dispatcher on
// a copy of the bind fixture project.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands_project/opened_project_support.hpp"
#include "types/bind.hpp"
#include "util/timestamp.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::OpenedProject;

class TreeCommands : public ::testing::Test {
protected:
    void SetUp() override { project_.drive_project_io({"LOAD_START", "LOAD_SUCCESS"}, "Opened"); }
    shell::headless::Reply rename(const std::string& id, const std::string& title) {
        return project_.call("cmd_rename_node", {{"nodeId", id}, {"newTitle", title}});
    }
    // The children of `parent` in binder order: whole rank texts, ties by edge-list order.
    std::vector<std::string> children(const std::string& parent) const {
        auto bind = types::ProjectBind::from_json(project_.read("binds/tree.json"));
        EXPECT_TRUE(bind) << bind.error();
        std::vector<types::BindEdge> edges;
        for (const auto& edge : bind->edges)
            if (edge.parent == parent) edges.push_back(edge);
        std::ranges::stable_sort(edges, [](const auto& x, const auto& y) { return types::rank_less(x.rank, y.rank); });
        std::vector<std::string> out;
        for (const auto& edge : edges) out.push_back(edge.child);
        return out;
    }

    OpenedProject project_{"bind_project"};
};

TEST_F(TreeCommands, RenameInOpenedStoresTheTitleAsGivenAndStampsTheRecord) {
    auto before = project_.read_json("AssetMetadata/asset-a.json");
    auto renamed = rename("asset-a", "");
    ASSERT_TRUE(renamed.ok) << renamed.value.dump();
    EXPECT_TRUE(renamed.value.is_null());
    auto after = project_.read_json("AssetMetadata/asset-a.json");
    EXPECT_EQ(after["title"], "");
    EXPECT_NE(after["updated_at"], before["updated_at"]);
    EXPECT_TRUE(util::parse_rfc3339(after["updated_at"].get<std::string>()));
    after["title"] = before["title"];
    after["updated_at"] = before["updated_at"];
    EXPECT_EQ(after, before);

    EXPECT_EQ(rename("n-a", "x").value, "Asset metadata for id n-a not found");  // a node id is no asset id
}

// A record file that is no regular file is named as such, not taken for a missing record.
TEST_F(TreeCommands, RenameNamesARecordFileThatIsNoRegularFile) {
    const fs::path file = project_.path() / "AssetMetadata" / "asset-z.json";
    const std::string refusal = "Cannot read \"AssetMetadata/asset-z.json\": not a regular file";
    for (const bool fifo : {true, false}) {
        fs::remove(file);
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", file);
        EXPECT_EQ(rename("asset-z", "題").value, refusal) << fifo;
    }
    fs::remove(file);
    EXPECT_EQ(rename("asset-y", "題").value, "Asset metadata for id asset-y not found");
}

// Only Opened renames: Closing passes the write guard of the other writers but not this check.
TEST_F(TreeCommands, RenameOutsideOpenedNamesTheState) {
    const std::string record = project_.read("AssetMetadata/asset-a.json");
    project_.drive_project_io({"EXIT_START"}, "Closing");
    EXPECT_EQ(rename("asset-a", "x").value, "Cannot rename node while Closing");
    EXPECT_TRUE(project_.call("cmd_save_bind", {{"bind", {{"id", "closing"}, {"name", "x"}}}}).ok);
    project_.drive_project_io({"EXIT_DONE"}, "Closed");
    EXPECT_EQ(rename("asset-a", "x").value, "Cannot rename node while Closed");
    EXPECT_EQ(project_.read("AssetMetadata/asset-a.json"), record);
}

// Every add and the reorder load and save the same bind: without the bind lock, a later save
// would replace an earlier one and lose its node (leaving its asset record behind).
TEST_F(TreeCommands, SeveralAddsAndAReorderOnOneBindKeepEveryChange) {
    constexpr int ADDS = 12;
    std::vector<shell::headless::PendingReply> adds;
    for (int i = 0; i < ADDS; ++i) {
        json::Value args = {{"title", "節 " + std::to_string(i)}, {"nodeType", "text"}, {"bindId", "tree"}};
        if (i % 2 == 1) args["parentId"] = "n-a";
        adds.push_back(project_.backend().app->invoke("cmd_add_node", args));
        if (i == ADDS / 2) {
            adds.push_back(project_.backend().app->invoke(
                "cmd_reorder_nodes",
                {{"activeId", "n-c"}, {"overId", "n-a"}, {"bindId", "tree"}, {"isMovingDownArg", false}}));
        }
    }
    std::set<std::string> added;
    for (auto& pending : adds) {
        auto reply = pending.wait(std::chrono::seconds(30));
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->ok) << reply->value.dump();
        if (reply->command == "cmd_add_node") added.insert(reply->value["vnode_id"].get<std::string>());
    }
    ASSERT_EQ(added.size(), static_cast<std::size_t>(ADDS));

    auto bind = project_.read_json("binds/tree.json");
    std::set<std::string> children_of_edges;
    for (const auto& edge : bind["edges"]) children_of_edges.insert(edge["child"].get<std::string>());
    for (const auto& id : added) {
        EXPECT_TRUE(bind["nodes"].contains(id)) << id;
        EXPECT_TRUE(children_of_edges.contains(id)) << id;
    }
    EXPECT_EQ(bind["nodes"].size(), 6u + ADDS);
    EXPECT_EQ(bind["edges"].size(), 6u + ADDS);
    EXPECT_EQ(bind["primary_asset_ids"].size(), 4u + ADDS);  // two fixture nodes are not primary
    const auto records = std::distance(fs::directory_iterator(project_.path() / "AssetMetadata"), {});
    EXPECT_EQ(records, 7 + ADDS);  // no record without its node

    const auto top = children("root");
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 3), (std::vector<std::string>{"n-c", "n-a", "n-b"}));
    EXPECT_EQ(top.size(), 3u + ADDS / 2);
    EXPECT_EQ(children("n-a").size(), 2u + ADDS / 2);
}

}  // namespace
