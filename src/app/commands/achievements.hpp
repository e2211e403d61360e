// The writing-streak commands.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::achievements {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::achievements
