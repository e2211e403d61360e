#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// Background tasks, behaviour trees and extensions: aggregation runs, flow logs, the
// runtime snapshot and the system definition.
namespace commands::extensions {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::extensions
