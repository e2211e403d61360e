#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// Manuscript export: the export formats and export runs.
namespace commands::import_export {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::import_export
