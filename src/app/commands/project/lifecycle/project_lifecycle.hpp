// Opening, creating, renaming and closing projects through the storage broker. The broker
// switches projects only once a request has succeeded; `ActiveProjectPath` follows it after the
// reply, so both always name the same folder (up to the "file://" an open keeps).
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::project::lifecycle {

std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::lifecycle
