// The node-tree commands: moving a node within its bind and renaming a node's asset.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::nodes::tree {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::nodes::tree
