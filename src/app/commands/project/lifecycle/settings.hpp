// The project-level files of the open project through the storage broker: the project
// record, the UI state, the export plans and the two free-form configuration files.
#pragma once
#include <string_view>
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::lifecycle::settings {

// Whether `name` is one of the configuration files the UI may read and write: exactly
// "schedule.json" or "todos.json".
bool is_allowed_config_file(std::string_view name);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::lifecycle::settings
