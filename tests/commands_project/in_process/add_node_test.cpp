/*
 * Exercises add_node against a project on disk and a broker that runs as a spawned task. The
 * fixture creates the project through the broker and remembers one bind id; its add helper passes
 * that bind, a fixed title and the shared sender to add_node. The tests then compare the returned
 * AddedNode with the JSON files under the project folder and with the number of records and node
 * files there. Refusals and failed writes are judged by the same files, set against a snapshot
 * taken before the call.
 */
#include "commands/project/nodes/add_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "binds/reorder.hpp"
#include "json/parse.hpp"
#include "runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "util/atomic_write.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::project::nodes;
using test_support::read_file;

// Each test gets its own project and broker, so the "AssetMetadata" and "nodes" folders start
// empty; tests that expect a count of 0 or 1 depend on that.
class AddNode : public ::testing::Test {
protected:
    void SetUp() override {
        auto [state, b] = broker::ZarnBroker::start();
        broker_ = std::move(state);
        // The task takes ownership of the broker. The lambda is mutable because run() is called on
        // the captured broker as an rvalue, which a const capture would not allow.
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
        ASSERT_TRUE(broker::send_and_await(broker_, broker::query::CreateProject{{}, project_.string(), "長編"}));
        auto binds = broker::send_and_await(broker_, broker::query::ListBinds{});
        ASSERT_TRUE(binds);
        // Keeps the last listed id other than "trush". That spelling is the id itself, so
        // correcting it here would let that bind be picked.
        for (const auto& id : *binds)
            if (id != "trush") bind_id_ = id;
    }
    void TearDown() override {
        // Gives up the fixture's sender before waiting, so the wait is for a broker that this
        // fixture can no longer send to.
        broker_ = broker::BrokerState{};
        ASSERT_TRUE(task_.wait());
    }
    // With no arguments this adds a new "text" asset under the root. Passing an asset id makes the
    // new node point at that asset instead.
    Result<AddedNode> add(std::optional<std::string> parent = std::nullopt, std::string type = "text",
                          std::optional<std::string> asset = std::nullopt) {
        return add_node({"第一章", std::move(type), std::move(parent), bind_id_, std::move(asset)}, broker_,
                        project_.string());
    }
    json::Value file(const fs::path& relative) const {
        auto value = json::parse(read_file(project_ / relative));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. A parse failure is recorded and null is returned in place of the
        // document.
        EXPECT_TRUE(value) << relative;
        return value.value_or(nullptr);
    }
    std::size_t count(const std::string& folder) const {
        // Counts every direct entry, whatever its name, so a temporary file left behind by a
        // failed write would raise the count as well.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(project_ / folder), {}));
    }

    // Must stay above project_, whose initialiser uses it: members are initialised in declaration
    // order.
    test_support::TempDir dir_{"ostrel-add-node"};
    fs::path project_ = dir_ / "novel";
    broker::BrokerState broker_;
    runtime::JoinHandle<void> task_;
    std::string bind_id_;
};

TEST_F(AddNode, WritesTheAssetRecordTheNodeFileAndTheEdge) {
    auto added = add();
    ASSERT_TRUE(added) << added.error();
    EXPECT_TRUE(util::is_canonical_uuid(added->vnode_id));
    EXPECT_EQ(util::parse_uuid(added->asset_id)->version(), 7);

    auto record = file(fs::path("AssetMetadata") / (added->asset_id + ".json"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    // Comparing vectors checks the order of the keys in the file, not just which keys are there.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "asset_type", "source", "path", "title", "is_trashed", "kind",
                                              "created_at", "updated_at", "meta", "note"}));
    EXPECT_EQ(record["id"], added->asset_id);
    EXPECT_EQ(record["asset_type"], "text");
    EXPECT_EQ(record["source"], "relative");
    EXPECT_EQ(record["path"], "nodes/" + added->asset_id + ".json");
    EXPECT_EQ(record["title"], "第一章");
    EXPECT_EQ(record["is_trashed"], false);
    EXPECT_EQ(record["kind"], "composite");
    EXPECT_EQ(record["created_at"], record["updated_at"]);
    EXPECT_TRUE(record["created_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_TRUE(util::parse_rfc3339(record["created_at"].get<std::string>()));
    EXPECT_TRUE(record["meta"].is_null());
    // The caller gets the record as it was stored, so it need not read the file again.
    EXPECT_TRUE(json::equal(record, added->new_asset.to_value()));

    auto node = file(fs::path("nodes") / (added->asset_id + ".json"));
    EXPECT_EQ(node["id"], added->asset_id);
    EXPECT_EQ(node["format_version"], 1);
    const auto& content = node["content"];
    EXPECT_EQ(content["type"], "root");
    ASSERT_EQ(content["data"].size(), 1u);
    const auto& element = content["data"][0];
    // Comparing dumps fixes the key order along with the values. The paragraph id is generated on
    // each call, so it is spliced into the expected text from the actual element and its form is
    // checked separately below.
    EXPECT_EQ(element.dump(),
              json::Value::parse(R"({"attributes":{"id":")" + element["attributes"]["id"].get<std::string>() +
                                 R"(","extra":{}},"node":{"type":"paragraph","data":[]}})")
                  .dump());
    EXPECT_EQ(util::parse_uuid(element["attributes"]["id"].get<std::string>())->version(), 7);

    auto bind = file(fs::path("binds") / (bind_id_ + ".json"));
    EXPECT_EQ(bind["nodes"][added->vnode_id].dump(),
              json::Value::parse(R"({"id":")" + added->vnode_id + R"(","asset_id":")" + added->asset_id +
                                 R"(","link_type":"primary","export_state":"wip"})")
                  .dump());
    ASSERT_EQ(bind["edges"].size(), 1u);
    // With no parent given, the edge hangs from "root", and the first child of a parent gets the
    // rank "0|h00001:".
    EXPECT_EQ(
        bind["edges"][0].dump(),
        json::Value::parse(R"({"parent":"root","child":")" + added->vnode_id + R"(","rank":"0|h00001:"})").dump());
    EXPECT_EQ(bind["primary_asset_ids"], json::Value::array({added->asset_id}));
    EXPECT_TRUE(json::equal(bind, added->updated_bind.to_value()));
    EXPECT_EQ(added->to_value().begin().key(), "vnode_id");
}

TEST_F(AddNode, RanksAfterTheLastSiblingOfItsParentWhateverTheEdgeOrder) {
    auto first = add();
    ASSERT_TRUE(first);
    auto bind = first->updated_bind;
    // The two edges are stored with the higher rank first, so the last edge in the list is not the
    // last sibling by rank. Neither x nor y has an entry in nodes; they are there for their ranks.
    bind.edges.push_back({"root", "x", "0|h00003:"});
    bind.edges.push_back({"root", "y", "0|h00002:"});
    ASSERT_TRUE(broker::send_and_await(broker_, broker::query::SaveBind{{}, bind_id_, bind.to_json()}));
    auto next = add();
    ASSERT_TRUE(next);
    // The highest sibling rank is h00003, so the new one is h00004. Counting on from the last
    // stored edge, h00002, would have given h00003, which x already holds.
    EXPECT_EQ(next->updated_bind.edges.back().rank, "0|h00004:");
    auto child = add(first->vnode_id, "toc");
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->updated_bind.edges.back().parent, first->vnode_id);
    // Ranks are counted per parent: the first node has no children yet, so its first child starts
    // again at h00001 although root has reached h00004.
    EXPECT_EQ(child->updated_bind.edges.back().rank, "0|h00001:");
    // The "toc" type fills the record's meta, which stays null for "text".
    EXPECT_EQ(child->new_asset.meta->dump(), R"({"subtype":"chapter"})");
}

// Appends alone once grew the last rank by one character every fourteen nodes; the bound that
// moves keep holds for them too, the siblings re-ranked in their order when it is reached.
TEST_F(AddNode, ManyAppendsKeepRanksShortAndInAppendOrder) {
    auto first = add();
    ASSERT_TRUE(first) << first.error();
    std::vector<std::string> appended{first->vnode_id};
    types::ProjectBind bind;
    for (int i = 0; i < 300; ++i) {
        // Reuses the first asset, so each of the 300 rounds writes just the bind and no further
        // record or node file.
        auto next = add(std::nullopt, "text", first->asset_id);
        ASSERT_TRUE(next) << next.error();
        appended.push_back(next->vnode_id);
        bind = next->updated_bind;
    }
    std::vector<const types::BindEdge*> edges;
    for (const auto& edge : bind.edges) edges.push_back(&edge);
    // Sorts pointers, which leaves bind.edges in stored order for the comparison with the file at
    // the end. The children read in rank order must then match the 301 ids in the order they were
    // added.
    std::ranges::stable_sort(edges, [](auto* a, auto* b) { return types::rank_less(a->rank, b->rank); });
    std::vector<std::string> in_rank_order;
    std::size_t longest = 0;
    for (const auto* edge : edges) {
        in_rank_order.push_back(edge->child);
        longest = std::max(longest, edge->rank.size());
    }
    EXPECT_LE(longest, binds::MAX_RANK_LENGTH);
    EXPECT_EQ(in_rank_order, appended);
    EXPECT_EQ(types::ProjectBind::from_json(read_file(project_ / "binds" / (bind_id_ + ".json")))->edges, bind.edges);
}

TEST_F(AddNode, PointsAtAnExistingAssetWritingOnlyTheBind) {
    auto first = add();
    ASSERT_TRUE(first);
    // The type is not looked up when an existing asset is given: "unknown-type" would be refused
    // for a new asset, yet passes here.
    auto again = add(std::nullopt, "unknown-type", first->asset_id);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->asset_id, first->asset_id);
    EXPECT_EQ(again->new_asset, first->new_asset);
    EXPECT_EQ(count("AssetMetadata"), 1u);
    EXPECT_EQ(count("nodes"), 1u);
    // Two nodes now share the asset, but its id is listed once among the primary assets.
    EXPECT_EQ(again->updated_bind.primary_asset_ids, std::vector<std::string>{first->asset_id});
    EXPECT_EQ(again->updated_bind.nodes.size(), 2u);
}

TEST_F(AddNode, RefusesBeforeWritingAnything) {
    const auto bind_before = read_file(project_ / "binds" / (bind_id_ + ".json"));
    struct Case {
        AddNodeRequest request;
        std::string error;
    };
    const Case cases[] = {
        {{"t", "no-such-type", std::nullopt, bind_id_, std::nullopt},
         "Unknown asset type (not in capability catalog): no-such-type"},
        {{"t", "text", std::nullopt, bind_id_, "missing"}, "Existing asset missing not found"},
        {{"t", "text", std::nullopt, std::nullopt, std::nullopt}, "bind_id is required"},
        {{"t", "text", "ghost", bind_id_, std::nullopt}, "Parent node ghost not found in bind " + bind_id_},
    };
    // The first three cases each have one fault in the request, and the last names a parent the
    // bind does not hold. The raw bind text is compared afterwards, so even a rewrite with the
    // same meaning but other formatting would be noticed.
    for (const auto& [request, error] : cases) {
        auto added = add_node(request, broker_, project_.string());
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), error);
    }
    EXPECT_EQ(count("AssetMetadata"), 0u);
    EXPECT_EQ(count("nodes"), 0u);
    EXPECT_EQ(read_file(project_ / "binds" / (bind_id_ + ".json")), bind_before);
}

// The asset comes first: an unknown node type before any broker request, an existing asset
// that is missing before the bind, and only then a missing bind id.
TEST_F(AddNode, TheAssetIsCheckedBeforeTheBindId) {
    const broker::BrokerState gone;  // a sender whose broker has ended: any request answers "channel closed"
    struct Case {
        AddNodeRequest request;
        std::string error;
        std::string error_without_broker;
    };
    // Several requests are wrong in more than one way, and the text that comes back shows which
    // check ran first. The run against the ended broker shows where the first request falls:
    // "bogus" and the missing bind id answer the same either way, so neither needs the broker,
    // while a missing asset turns into "channel closed".
    const Case cases[] = {
        {{"t", "bogus", std::nullopt, std::nullopt, std::nullopt},
         "Unknown asset type (not in capability catalog): bogus",
         "Unknown asset type (not in capability catalog): bogus"},
        {{"t", "text", std::nullopt, std::nullopt, "missing"}, "Existing asset missing not found", "channel closed"},
        {{"t", "text", "ghost", std::nullopt, "missing"}, "Existing asset missing not found", "channel closed"},
        {{"t", "text", std::nullopt, std::nullopt, std::nullopt}, "bind_id is required", "bind_id is required"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_node(c.request, broker_, project_.string()).error(), c.error) << c.request.node_type;
        EXPECT_EQ(add_node(c.request, gone, project_.string()).error(), c.error_without_broker) << c.request.node_type;
    }
}

// A write that fails (a full disk, a read-only "binds") takes back the record and node file the
// call made, so no orphan record and no node file outside every bind is left behind. A bind save
// that failed after its rename is undone first; while the old bind cannot be put back, the new
// files stay, so the bind on disk never names a node that is gone.
TEST_F(AddNode, AFailedWriteTakesBackWhatTheCallMade) {
    const auto bind_before = read_file(project_ / "binds" / (bind_id_ + ".json"));
    struct Case {
        std::string folder;  // whose writes fail
        util::WriteStep step;
        int error_number;
        std::string error;
        bool once = false;  // only the first write there fails
        bool kept = false;  // the record and node file stay
    };
    const Case cases[] = {
        {"AssetMetadata", util::WriteStep::write, ENOSPC, "No space left on device (os error 28)"},
        {"nodes", util::WriteStep::write, ENOSPC, "No space left on device (os error 28)"},
        {"nodes", util::WriteStep::sync_folder, EIO, "Input/output error (os error 5)"},  // the file stands
        {"binds", util::WriteStep::create_temp, EROFS, "Read-only file system (os error 30)"},
        {"binds", util::WriteStep::rename, ENOSPC, "No space left on device (os error 28)"},
        // The new bind stands, and the old one is written back.
        {"binds", util::WriteStep::sync_folder, EIO, "Input/output error (os error 5)", true},
        // Writing the old bind back fails too.
        {"binds", util::WriteStep::sync_folder, EIO, "Input/output error (os error 5)", false, true},
    };
    for (const auto& c : cases) {
        const auto label = c.folder + (c.once ? " once" : "");
        // Taken anew for each case, so the expected counts are relative to what earlier cases
        // left.
        const std::size_t records = count("AssetMetadata"), nodes = count("nodes");
        {
            // Declared before the scope object, so the flag outlives the callback that refers to
            // it. The enclosing block ends the fault before the files are read back and the broker
            // is asked to load nodes.
            bool failed = false;
            util::WriteFaultScope fault([&](util::WriteStep step, const fs::path& target) -> std::optional<int> {
                // Returning nullopt lets the step go ahead, and a number makes it fail with that
                // errno. With once set, the first bind save fails at sync_folder and the second
                // write, which restores the old bind, passes; without it both fail, so the new
                // record and node file stay.
                if (step != c.step || target.parent_path().filename() != c.folder || (c.once && failed))
                    return std::nullopt;
                failed = true;
                return c.error_number;
            });
            auto added = add();
            ASSERT_FALSE(added) << label;
            // The failure names the file it could not write, in the project.
            EXPECT_TRUE(added.error().starts_with("Cannot write \"" + c.folder + "/")) << added.error();
            EXPECT_TRUE(added.error().ends_with(".json\": " + c.error)) << added.error();
        }
        const std::size_t left = c.kept ? 1 : 0;
        EXPECT_EQ(count("AssetMetadata"), records + left) << label;
        EXPECT_EQ(count("nodes"), nodes + left) << label;
        const auto bind_after = read_file(project_ / "binds" / (bind_id_ + ".json"));
        // When the restore failed too, the bind on disk may be the new one, so its text is not
        // compared. That case comes last in the table, which keeps bind_before valid for every
        // case before it.
        if (!c.kept) {
            EXPECT_EQ(bind_after, bind_before) << label;
        }
        auto bind = types::ProjectBind::from_json(bind_after);
        ASSERT_TRUE(bind) << bind.error();
        // The starting bind has no nodes, so this loop has work only where the new bind was left
        // standing; each node it names must still load.
        for (const auto& [id, vnode] : bind->nodes) {
            ASSERT_TRUE(vnode.asset_id) << id;
            auto node = broker::send_and_await(broker_, broker::query::LoadNode{{}, *vnode.asset_id});
            EXPECT_TRUE(node) << label << ", node " << id << ": " << (node ? "" : node.error());
        }
    }
    EXPECT_TRUE(add()) << "the project still takes a node";
}

TEST_F(AddNode, PassesTheBrokersTextsOn) {
    // The type is known and the bind id is given, so the request gets past the local checks and
    // the refusal comes from reading the bind.
    auto missing = add_node({"t", "text", std::nullopt, "no-such-bind", std::nullopt}, broker_, project_.string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Bind file ")) << missing.error();
    const broker::BrokerState gone;  // a sender whose broker has ended
    EXPECT_EQ(add_node({"t", "text", std::nullopt, bind_id_, std::nullopt}, gone, project_.string()).error(),
              "channel closed");
}

}  // namespace
