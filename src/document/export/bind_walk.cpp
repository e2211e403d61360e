#include "export/bind_walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "binds/binds.hpp"

namespace broker {

Result<void> BindTraversal::traverse(const types::ProjectBind& bind, std::string_view parent_id,
                                     const std::set<std::string>& include_set, std::vector<std::string>& output) {
    // Each parent's children in rank order, ties in stored order.
    std::map<std::string_view, std::vector<const types::BindEdge*>> children;
    for (const auto& edge : bind.edges) children[edge.parent].push_back(&edge);
    for (auto& [parent, list] : children)
        std::stable_sort(list.begin(), list.end(), [](const types::BindEdge* a, const types::BindEdge* b) {
            return types::rank_less(a->rank, b->rank);
        });

    // Pre-order on an explicit stack (a hand-edited bind may be deep); a node reached a second
    // time means the edges are no tree, and walking on would never end.
    std::set<std::string_view> visited{parent_id};
    std::vector<std::string_view> pending;
    auto push_children = [&](std::string_view parent) {
        const auto found = children.find(parent);
        if (found == children.end()) return;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) pending.push_back((*it)->child);
    };
    const bool take_excluded = include_set.contains("exclude");
    push_children(parent_id);
    while (!pending.empty()) {
        const std::string_view child = pending.back();
        pending.pop_back();
        const auto node = bind.nodes.find(std::string(child));
        if (node == bind.nodes.end()) continue;
        if (!visited.insert(child).second)
            return err(fmt::format("Bind \"{}\" is not a tree: node \"{}\" is reached more than once", bind.id, child));
        const std::string state = binds::normalize_export_state(node->second.export_state);
        if (state == "exclude" && !take_excluded) continue;
        if (include_set.contains(state)) output.emplace_back(child);
        push_children(child);
    }
    return {};
}

}  // namespace broker
