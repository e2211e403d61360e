#pragma once
#include <vector>

#include "ipc/command_row.hpp"

// Manuscript import and export: text analysis and import, ruby segments, the feature
// registry, export formats and runs.
namespace commands::import_export {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::import_export
