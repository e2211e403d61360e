#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// Leaving the application: the exit sequence the UI starts and the final shutdown.
namespace commands::lifecycle {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::lifecycle
