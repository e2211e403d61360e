// Taking and giving back the GUI's lock on a project folder (its ".lock" file).
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::lock {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::lock
