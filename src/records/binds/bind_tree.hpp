// Questions and repairs of a loaded bind's tree, for the commands that change it.
#pragma once
#include <string_view>
#include <vector>

#include "types/bind.hpp"

namespace binds {

// True when `node` lies anywhere below `ancestor` along the edges (the ancestor itself does not
// count). Each node is looked at once, so a damaged bind whose edges loop still gets an answer.
bool is_descendant(const std::vector<types::BindEdge>& edges, std::string_view ancestor, std::string_view node);

// Rebuilds `primary_asset_ids`: the asset ids of every node linked "primary", each once, sorted
// bytewise.
void recalculate_primary_asset_ids(types::ProjectBind& bind);

}  // namespace binds
