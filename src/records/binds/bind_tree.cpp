/*
 * Walks a bind's flat edge list breadth-first to answer ancestry, and derives the primary asset
 * list from the nodes, all in memory.
 */
#include "binds/bind_tree.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <string>

namespace binds {

bool is_descendant(const std::vector<types::BindEdge>& edges, std::string_view ancestor, std::string_view node) {
    std::set<std::string, std::less<>> visited{std::string(ancestor)};
    std::deque<std::string> pending{std::string(ancestor)};
    while (!pending.empty()) {
        std::string parent = std::move(pending.front());
        pending.pop_front();
        for (const auto& edge : edges) {
            if (edge.parent != parent) continue;
            if (edge.child == node) return true;
            // Only a first visit queues a child: with edges a to b and b to a, starting at a, the
            // second edge queues nothing and the loop ends.
            if (visited.insert(edge.child).second) pending.push_back(edge.child);
        }
    }
    return false;
}

void recalculate_primary_asset_ids(types::ProjectBind& bind) {
    std::set<std::string> ids;
    for (const auto& [id, node] : bind.nodes)
        if (node.link_type == "primary" && node.asset_id) ids.insert(*node.asset_id);
    bind.primary_asset_ids.assign(ids.begin(), ids.end());
}

}  // namespace binds
