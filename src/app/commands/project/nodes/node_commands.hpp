// The node commands of the web UI: node text between the editor and the node files, the disk
// probe that confirms a save, and adding a node to a bind. One node's writes reach the broker in
// the order they were sent.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::nodes {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::nodes
