/*
 * Turns binds into JSON and back and finds a bind's first top-level child. A bind's reader takes
 * in its nodes and edges through their own json_read overloads, and its to_value calls theirs in
 * the same way. Edges refer to nodes by id alone, and nothing here checks that such a node exists,
 * so callers must expect ids that lead nowhere.
 */
#include "types/bind.hpp"

#include <algorithm>

#include "json/read.hpp"
#include "json/write.hpp"
#include "types/object_builder.hpp"

namespace types {

namespace {

// Keeps an absent text in the object as null, so a written node has the same four members whatever
// it holds.
json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

// Ranks are text and not numbers: "a10" sorts before "a9" and "Z" before "a". Equal ranks give
// false both ways round, which is how callers recognise a tie.
bool rank_less(std::string_view a, std::string_view b) {
    // std::string_view compares through char_traits<char>, which orders as unsigned char.
    return a < b;
}

json::Value VirtualNode::to_value() const {
    auto value = json::Value::object();
    append_new_member(value, "id", id);
    append_new_member(value, "asset_id", optional_text(asset_id));
    append_new_member(value, "link_type", link_type);
    append_new_member(value, "export_state", optional_text(export_state));
    return value;
}

json::Value BindEdge::to_value() const {
    auto value = json::Value::object();
    append_new_member(value, "parent", parent);
    append_new_member(value, "child", child);
    append_new_member(value, "rank", rank);
    return value;
}

json::Value ProjectBind::to_value() const {
    auto nodes_value = json::Value::object();
    // Map keys are unique, as append_new_member requires. The key and the node's own id are
    // written independently, without a check that they agree.
    for (const auto& [key, node] : nodes) append_new_member(nodes_value, key, node.to_value());
    auto edges_value = json::Value::array();
    // Edges go out in list order, unsorted, because that order decides between siblings of equal
    // rank; regrouping them here would reorder the outline.
    for (const auto& edge : edges) edges_value.push_back(edge.to_value());
    auto primary_value = json::Value::array();
    for (const auto& asset_id : primary_asset_ids) primary_value.push_back(asset_id);
    auto value = json::Value::object();
    append_new_member(value, "id", id);
    append_new_member(value, "name", name);
    append_new_member(value, "nodes", std::move(nodes_value));
    append_new_member(value, "edges", std::move(edges_value));
    append_new_member(value, "primary_asset_ids", std::move(primary_value));
    return value;
}

// Only "id" is required. A node without "link_type" reads with an empty one and is written back
// with "", so a round trip can add members.
json::Status json_read(json::Deserializer& de, VirtualNode& out) {
    return json::read_struct(de, "VirtualNode",
                             {
                                 json::field("id", out.id),
                                 json::field_default("asset_id", out.asset_id),
                                 json::field_default("link_type", out.link_type),
                                 json::field_default("export_state", out.export_state),
                             });
}

// All three members are required, since a link without a rank would have no place among its
// siblings.
json::Status json_read(json::Deserializer& de, BindEdge& out) {
    return json::read_struct(de, "BindEdge",
                             {
                                 json::field("parent", out.parent),
                                 json::field("child", out.child),
                                 json::field("rank", out.rank),
                             });
}

json::Status json_read(json::Deserializer& de, ProjectBind& out) {
    // A repeated key inside "nodes" is no error: the map reader keeps the later node.
    return json::read_struct(de, "ProjectBind",
                             {
                                 json::field("id", out.id),
                                 json::field("name", out.name),
                                 json::field_default("nodes", out.nodes),
                                 json::field_default("edges", out.edges),
                                 json::field_default("primary_asset_ids", out.primary_asset_ids),
                             });
}

Result<ProjectBind> ProjectBind::from_json(std::string_view text) { return json::from_text<ProjectBind>(text); }

Result<ProjectBind> ProjectBind::from_value(json::Value value) {
    return json::from_value<ProjectBind>(std::move(value));
}

std::string ProjectBind::to_json() const { return json::to_pretty(to_value()); }

std::string ProjectBind::to_compact_json() const { return json::to_compact(to_value()); }

// One pass over the edges, without sorting them. `first` points into `edges`, which stays
// unchanged meanwhile, and the child's id is copied out at the end.
std::optional<std::string> ProjectBind::find_first_node_id() const {
    const BindEdge* first = nullptr;
    // The first strictly lower rank wins, so ties keep the edge list's order.
    for (const auto& edge : edges) {
        if (edge.parent != "root") continue;
        // With "root" edges ranked "b", "a", "a" the second one is taken: it beats "b", and the
        // third is not strictly lower.
        if (first == nullptr || rank_less(edge.rank, first->rank)) first = &edge;
    }
    if (first == nullptr) return std::nullopt;
    return first->child;
}

json::Value BindDescriptor::to_value() const { return {{"id", id}, {"name", name}}; }

std::string BindDescriptor::to_compact_json() const { return json::to_compact(to_value()); }

}  // namespace types
