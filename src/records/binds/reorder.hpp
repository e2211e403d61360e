// Placing one node among a parent's children in a bind: a moved node's edge gets the target
// parent and a rank that places it where it was dropped, an added node's edge a rank after the
// last child. Ranks stay at most MAX_RANK_LENGTH long either way.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "types/bind.hpp"
#include "util/result.hpp"

namespace binds {

struct MoveRequest {
    std::string active_id;                     // the node moved
    std::optional<std::string> over_id;        // the node it was dropped on
    std::optional<std::string> new_parent_id;  // the top level when absent
    std::optional<bool> moving_down;           // after (true) or before (false) the over node
};

// Ranks longer than this are not made: the target parent's children are ranked afresh instead.
inline constexpr std::size_t MAX_RANK_LENGTH = 16;

// Changes the first edge whose child is the active node in place (its place in the edge list
// stays; no other edge is added or removed). When no rank fits strictly between the new
// neighbours, or the one that fits would be longer than MAX_RANK_LENGTH, every child of the
// target parent gets an evenly spaced fresh rank in its current order, the moved node at its
// drop place. Errors: "Active node edge not found", "Circular move blocked".
Result<void> move_node(types::ProjectBind& bind, const MoveRequest& request);

// Appends an edge from `parent` to `child` ranked after the parent's last child (the rank after
// none when it has none). When that rank would be longer than MAX_RANK_LENGTH, or would not sort
// after the last one, the parent's children are ranked afresh as a move does, the new one last.
void append_child_edge(types::ProjectBind& bind, const std::string& parent, const std::string& child);

}  // namespace binds
