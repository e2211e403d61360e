/*
 * Turns a bind and its parts into JSON and finds the node that comes first under the root. Each
 * to_value lists its keys in a fixed order, which ordered_json keeps; the one for the whole bind
 * calls those of its nodes and edges, and the text functions hand the finished value to
 * write_pretty or write_compact. All of it reads the members without changing them.
 */
#include "builtin/project/types/bind.hpp"

#include <algorithm>

#include "builtin/project/types/write.hpp"

namespace builtin::project::types {

namespace {

// An absent text becomes JSON null, so its key is still written; an empty text stays "" and can be
// told from an absent one.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Ranks are text, not numbers: "10" sorts before "9", "Z" before "a", and "a" before "a0" because
// a prefix is the lesser.
bool rank_less(std::string_view a, std::string_view b) {
    // std::string_view compares through char_traits<char>, which orders as unsigned char.
    return a < b;
}

nlohmann::ordered_json VirtualNode::to_value() const {
    return {
        {"id", id},
        {"asset_id", optional_text(asset_id)},
        {"link_type", link_type},
        {"export_state", optional_text(export_state)},
    };
}

nlohmann::ordered_json BindEdge::to_value() const {
    return {{"parent", parent}, {"child", child}, {"rank", rank}};
}

nlohmann::ordered_json ProjectBind::to_value() const {
    // Starting from an explicit object or array makes an empty bind write {} and [] where a
    // default value would write null.
    auto nodes_value = nlohmann::ordered_json::object();
    for (const auto& [key, node] : nodes) nodes_value[key] = node.to_value();
    auto edges_value = nlohmann::ordered_json::array();
    for (const auto& edge : edges) edges_value.push_back(edge.to_value());
    auto primary_value = nlohmann::ordered_json::array();
    for (const auto& asset_id : primary_asset_ids) primary_value.push_back(asset_id);
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = id;
    value["name"] = name;
    value["nodes"] = std::move(nodes_value);
    value["edges"] = std::move(edges_value);
    value["primary_asset_ids"] = std::move(primary_value);
    return value;
}

std::string ProjectBind::to_json() const { return write_pretty(to_value()); }

std::string ProjectBind::to_compact_json() const { return write_compact(to_value()); }

// With root edges A at "b", B at "a" and C at "a", in that order, A is taken first, B replaces it,
// and C does not replace B, so B's child is returned. No edge under "root" gives nullopt.
std::optional<std::string> ProjectBind::find_first_node_id() const {
    const BindEdge* first = nullptr;
    // The first strictly lower rank wins, so ties keep the edge list's order.
    for (const auto& edge : edges) {
        if (edge.parent != "root") continue;
        if (first == nullptr || rank_less(edge.rank, first->rank)) first = &edge;
    }
    if (first == nullptr) return std::nullopt;
    return first->child;
}

nlohmann::ordered_json BindDescriptor::to_value() const { return {{"id", id}, {"name", name}}; }

std::string BindDescriptor::to_compact_json() const { return write_compact(to_value()); }

}  // namespace builtin::project::types
