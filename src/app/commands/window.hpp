// The window commands: the sidebar width the UI keeps.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::window {

Result<json::Value> save_sidebar_width(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::window
