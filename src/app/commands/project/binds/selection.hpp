// Which part of the project the writer looks at: the node to show first, and the bind the UI
// has selected (read by the automatic export).
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::binds::selection {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::binds::selection
