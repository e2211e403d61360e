// The bind record: a tree of nodes pointing at the assets that hold their content.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace types {

// A node of a bind, pointing at the asset that holds its content and title.
struct VirtualNode {
    std::string id;
    std::optional<std::string> asset_id;
    std::string link_type;
    std::optional<std::string> export_state;

    json::Value to_value() const;
    bool operator==(const VirtualNode&) const = default;
};

// The parent of a bind's top-level nodes.
inline constexpr std::string_view ROOT_PARENT = "root";

// A parent-child link; "root" as parent marks the top level. Siblings order by
// rank compared as unsigned bytes, ties keeping their order in the edge list.
struct BindEdge {
    std::string parent;
    std::string child;
    std::string rank;

    json::Value to_value() const;
    bool operator==(const BindEdge&) const = default;
};

// True when rank `a` sorts before rank `b` (bytewise, unsigned, prefix first).
bool rank_less(std::string_view a, std::string_view b);

// One ordered outline of a project, stored in its own file under "binds".
struct ProjectBind {
    std::string id;
    std::string name;
    // Keyed by node id. The member order of "nodes" carries no meaning; a sorted
    // map keeps the written files stable from one save to the next.
    std::map<std::string, VirtualNode> nodes;
    std::vector<BindEdge> edges;
    std::vector<std::string> primary_asset_ids;

    // The bind file form: two-space indent, no final line feed.
    std::string to_json() const;
    // The reply form of the bind commands.
    std::string to_compact_json() const;
    json::Value to_value() const;

    // Errors carry " at line L column C".
    static Result<ProjectBind> from_json(std::string_view text);
    // Errors carry no position.
    static Result<ProjectBind> from_value(json::Value value);

    // The child of the lowest-ranked edge under "root" (first listed on a tie),
    // whether or not that node exists; none without a top-level edge.
    std::optional<std::string> find_first_node_id() const;

    bool operator==(const ProjectBind&) const = default;
};

// The id and display name of one bind, as binds are listed and found. Only written.
struct BindDescriptor {
    std::string id;
    std::string name;

    std::string to_compact_json() const;
    json::Value to_value() const;
    bool operator==(const BindDescriptor&) const = default;
};

// The typed readings of the records (object or array form), for records that embed them.
json::Status json_read(json::Deserializer& de, VirtualNode& out);
json::Status json_read(json::Deserializer& de, BindEdge& out);
json::Status json_read(json::Deserializer& de, ProjectBind& out);

}  // namespace types
