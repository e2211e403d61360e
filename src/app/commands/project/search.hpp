// The full-text search of the open project.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::search {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::search
