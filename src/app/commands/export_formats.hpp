// Manuscript export from the web UI: the list of formats and one export run now, recorded in
// the export history when it was a plan's.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::export_formats {

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::export_formats
