// Moving a node within its bind: where it lands, what is refused, and that drops into a gap
// without room still land where they were dropped.
#include "binds/reorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace binds;

// root: a b c (ranks 1 2 3); a: a1 a2; a1: a1x.
types::ProjectBind tree() {
    // The tests below rely on the edge positions: 0 to 2 are a, b and c, 3 and 4 are a1 and a2,
    // and 5 is a1x. The node map stays empty, as the moves are judged by the edges alone.
    types::ProjectBind bind{"tree", "本編", {}, {}, {}};
    bind.edges = {{"root", "a", "0|h00001:"}, {"root", "b", "0|h00002:"}, {"root", "c", "0|h00003:"},
                  {"a", "a1", "0|h00001:"},   {"a", "a2", "0|h00002:"},   {"a1", "a1x", "0|h00001:"}};
    return bind;
}

// The children of `parent` in binder order: whole rank texts, ties by edge-list order.
std::vector<std::string> children(const types::ProjectBind& bind, const std::string& parent) {
    // The pointers refer into the bind's own edge list, which stays valid because the bind is not
    // changed here.
    std::vector<const types::BindEdge*> edges;
    for (const auto& edge : bind.edges)
        if (edge.parent == parent) edges.push_back(&edge);
    std::ranges::stable_sort(edges, [](const auto* x, const auto* y) { return types::rank_less(x->rank, y->rank); });
    std::vector<std::string> out;
    for (const auto* edge : edges) out.push_back(edge->child);
    return out;
}

// The request lists the moved node, the node it was dropped over, the target parent and whether to
// land after that node. The last three may be absent.
struct MoveCase {
    const char* name;
    MoveRequest request;
    const char* parent;
    std::vector<std::string> expected;
};

TEST(Reorder, LandsWhereDropped) {
    // Without the flag, the direction decides: a node dragged down within its parent lands after
    // the target, while one dragged up or coming from another parent lands before it. If the
    // target is absent, is the node itself or belongs to a different parent, the node goes to the
    // end. An absent parent means "root", so a1 dropped over a2 becomes the last child there.
    const std::vector<MoveCase> cases = {
        {"after the last", {"a", "c", std::nullopt, true}, "root", {"b", "c", "a"}},
        {"before the first", {"c", "a", std::nullopt, false}, "root", {"c", "a", "b"}},
        {"between two", {"c", "b", std::nullopt, false}, "root", {"a", "c", "b"}},
        {"no over node appends", {"a", std::nullopt, std::nullopt, std::nullopt}, "root", {"b", "c", "a"}},
        {"over itself appends", {"b", "b", std::nullopt, std::nullopt}, "root", {"a", "c", "b"}},
        {"dragged down lands after", {"a", "b", std::nullopt, std::nullopt}, "root", {"b", "a", "c"}},
        {"dragged up lands before", {"c", "b", std::nullopt, std::nullopt}, "root", {"a", "c", "b"}},
        {"into another parent lands before", {"c", "a2", "a", std::nullopt}, "a", {"a1", "c", "a2"}},
        {"over a node of another parent appends", {"c", "b", "a", std::nullopt}, "a", {"a1", "a2", "c"}},
        {"without a parent goes to the top level",
         {"a1", "a2", std::nullopt, std::nullopt},
         "root",
         {"a", "b", "c", "a1"}},
        {"into an empty parent", {"b", std::nullopt, "c", std::nullopt}, "c", {"b"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new tree, since a move changes the bind in place.
        auto bind = tree();
        const auto edge_count = bind.edges.size();
        ASSERT_TRUE(move_node(bind, c.request)) << c.name;
        EXPECT_EQ(children(bind, c.parent), c.expected) << c.name;
        // A move rewrites the existing edge, so the number of edges must not grow or shrink.
        EXPECT_EQ(bind.edges.size(), edge_count) << c.name;
    }
}

TEST(Reorder, EmptyParentGetsTheFirstRankAndTheMovedEdgeKeepsItsPlace) {
    auto bind = tree();
    ASSERT_TRUE(move_node(bind, {"b", std::nullopt, "c", std::nullopt}));
    // Position 1 held the edge from root to b. The same slot now names the new parent, with the
    // rank that an empty parent starts from.
    EXPECT_EQ(bind.edges[1], (types::BindEdge{"c", "b", "0|h00001:"}));
}

TEST(Reorder, Refusals) {
    // The node itself, its child and its grandchild are each tried as the new parent; all three
    // would close a loop.
    for (const char* parent : {"a", "a1", "a1x"}) {
        auto bind = tree();
        auto moved = move_node(bind, {"a", std::nullopt, parent, std::nullopt});
        EXPECT_EQ(moved.error(), "Circular move blocked") << parent;
        // A refused move must leave the bind exactly as it was, ranks included.
        EXPECT_EQ(bind, tree());
    }
    auto bind = tree();
    // A node is found by the edge that leads to it, so an unknown id fails before a place is
    // looked for.
    EXPECT_EQ(move_node(bind, {"zz", std::nullopt, std::nullopt, std::nullopt}).error(), "Active node edge not found");
}

TEST(Reorder, EqualNeighbourRanksReRankTheParentInDropOrder) {
    auto bind = tree();
    bind.edges[1].rank = bind.edges[0].rank;  // a and b tie
    // No rank lies strictly between two equal ones, so c can land between a and b just by giving
    // the children of root new ranks.
    ASSERT_TRUE(move_node(bind, {"c", "b", std::nullopt, false}));
    EXPECT_EQ(children(bind, "root"), (std::vector<std::string>{"a", "c", "b"}));
    std::vector<std::string> ranks;
    for (const auto& edge : bind.edges)
        if (edge.parent == "root") ranks.push_back(edge.rank);
    // Once sorted, equal ranks would stand side by side, so finding no adjacent pair proves that
    // all of them differ.
    std::ranges::sort(ranks);
    EXPECT_EQ(std::ranges::adjacent_find(ranks), ranks.end());
    EXPECT_EQ(bind.edges[3].rank, "0|h00001:");  // other parents untouched
}

TEST(Reorder, ManyDropsIntoOneGapKeepTheDroppedOrderAndBoundedRanks) {
    // The two starting ranks follow directly on each other, so there is no room between them at
    // the same length and the repeated drops have to find it.
    types::ProjectBind bind{"t", "t", {}, {{"root", "first", "0|h00001:"}, {"root", "last", "0|h00002:"}}, {}};
    std::vector<std::string> expected{"first"};
    for (int i = 0; i < 60; ++i) {
        const std::string id = "n" + std::to_string(i);
        // The node needs an edge before it can be moved, so it first hangs under another parent.
        bind.edges.push_back({"elsewhere", id, "0|h00001:"});
        // Each new node goes right after "first", before the one dropped there last.
        ASSERT_TRUE(move_node(bind, {id, "first", "root", true}));
        // The newest node stands right behind "first", so after three rounds the order is first,
        // n2, n1, n0. "last" is kept out of this list and appended to the copy for the comparison.
        expected.insert(expected.begin() + 1, id);
        auto want = expected;
        want.push_back("last");
        ASSERT_EQ(children(bind, "root"), want) << i;
        // Dropping into the same narrowing gap would keep lengthening the ranks. Checking every
        // edge in each round shows that the limit holds throughout and not just at the end.
        for (const auto& edge : bind.edges) ASSERT_LE(edge.rank.size(), MAX_RANK_LENGTH) << i;
    }
}

}  // namespace
