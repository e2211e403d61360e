// The bind commands: list (creating the trash and a first main bind when missing, or when no bind
// but the trash reads; the bind files it cannot read passed over, logged and named in the event
// "binds-unreadable"), load, save, delete a bind's file and find the bind that holds a node.
// Binds are read and written through the storage broker only.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::binds {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::binds
