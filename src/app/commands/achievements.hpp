#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// The writing-streak commands.
namespace commands::achievements {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::achievements
