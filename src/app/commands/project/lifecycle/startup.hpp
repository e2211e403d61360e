// Where a project is to be found before any is open: the path the application was asked
// to open, and the place prepared for the sample project.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::lifecycle::startup {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::lifecycle::startup
