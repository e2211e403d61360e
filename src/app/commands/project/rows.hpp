#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// The project commands: creating, opening, locking and migrating projects; nodes, binds,
// assets and settings; searches, checks and repairs.
namespace commands::project {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project
