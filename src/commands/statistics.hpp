#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// The activity database: page counts, writing sessions, statistics and achievements.
namespace commands::statistics {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::statistics
