/*
 * Checks two functions on small binds built in memory. is_descendant follows edges from parent to
 * child, and recalculate_primary_asset_ids rebuilds the asset list of a bind from its nodes. No
 * files are involved, so loops and missing nodes can be set up directly.
 */
#include "binds/bind_tree.hpp"

#include <gtest/gtest.h>

namespace {

using namespace binds;
using types::BindEdge;
using types::ProjectBind;
using types::VirtualNode;

std::vector<BindEdge> chain() { return {{"root", "a", "0|h00001:"}, {"a", "b", "0|h00001:"}, {"b", "c", "0|h00001:"}}; }

TEST(BindTree, IsDescendantAlongAChain) {
    const auto edges = chain();
    EXPECT_TRUE(is_descendant(edges, "a", "c"));
    EXPECT_TRUE(is_descendant(edges, "a", "b"));
    EXPECT_TRUE(is_descendant(edges, "root", "c"));
    EXPECT_FALSE(is_descendant(edges, "c", "a"));
    // A node does not count as lying below itself unless a loop leads back to it, as in the next
    // test.
    EXPECT_FALSE(is_descendant(edges, "b", "b"));
    EXPECT_FALSE(is_descendant(edges, "a", "a"));
    EXPECT_FALSE(is_descendant(edges, "x", "a"));
}

TEST(BindTree, IsDescendantEndsOnACyclicBind) {
    // The added edges make the loop a, b, c, a and a self-loop on b. A search that forgot which
    // nodes it had visited would never finish the two negative checks.
    auto edges = chain();
    edges.push_back({"c", "a", "0|h00002:"});
    edges.push_back({"b", "b", "0|h00002:"});
    edges.push_back({"root", "z", "0|h00002:"});
    EXPECT_TRUE(is_descendant(edges, "a", "a"));  // a lies below itself through the loop
    EXPECT_TRUE(is_descendant(edges, "c", "b"));
    EXPECT_FALSE(is_descendant(edges, "a", "z"));
    EXPECT_FALSE(is_descendant(edges, "b", "missing"));
}

TEST(BindTree, PrimaryAssetIdsAreUniqueSortedAndFromPrimaryLinksOnly) {
    ProjectBind bind;
    // Nodes 2 and 4 share an asset, which is listed once. Node 5 drops out because the link type
    // is matched with its case, node 6 has no asset, and node 7 is a reference.
    bind.nodes["1"] = VirtualNode{"1", "b", "primary", std::nullopt};
    bind.nodes["2"] = VirtualNode{"2", "a", "primary", std::nullopt};
    bind.nodes["3"] = VirtualNode{"3", "B", "primary", std::nullopt};
    bind.nodes["4"] = VirtualNode{"4", "a", "primary", std::nullopt};
    bind.nodes["5"] = VirtualNode{"5", "c", "Primary", std::nullopt};
    bind.nodes["6"] = VirtualNode{"6", std::nullopt, "primary", std::nullopt};
    bind.nodes["7"] = VirtualNode{"7", "d", "reference", std::nullopt};
    bind.primary_asset_ids = {"stale"};
    recalculate_primary_asset_ids(bind);
    // The order is bytewise, so the capital B precedes a. The stale entry is gone because the list
    // is replaced, not extended.
    EXPECT_EQ(bind.primary_asset_ids, (std::vector<std::string>{"B", "a", "b"}));

    ProjectBind empty;
    empty.primary_asset_ids = {"stale"};
    recalculate_primary_asset_ids(empty);
    EXPECT_TRUE(empty.primary_asset_ids.empty());
}

}  // namespace
