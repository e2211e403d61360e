// The node paths the UI names node files by: "nodes/<node id>.json".
#pragma once
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace commands::project::nodes {

// The node id of a node path, compared byte for byte: the path starts with "nodes/", ends with
// ".json" and holds no "/" between them (an empty id passes). Otherwise
// "Invalid node path format: <path>".
Result<std::string> node_id_from_path(std::string_view rel_path);

}  // namespace commands::project::nodes
