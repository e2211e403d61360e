// The menu-labels command: the native menu bar in the UI's language.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::menu_labels {

Result<json::Value> update_menu_labels(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::menu_labels
