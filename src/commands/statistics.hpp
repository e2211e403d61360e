#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// The page calculator.
namespace commands::statistics {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::statistics
