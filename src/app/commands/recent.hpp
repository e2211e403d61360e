// The recent-projects commands of the UI.
#pragma once
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::recent {

Result<json::Value> add_to_recent(ipc::Call& call);
Result<json::Value> update_recent_node(ipc::Call& call);
Result<json::Value> get_recent_projects(ipc::Call& call);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::recent
