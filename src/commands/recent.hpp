#pragma once
#include "app/command_row.hpp"

// The recent-projects commands of the UI.
namespace commands::recent {

Result<json::Value> add_to_recent(app::Call& call);
Result<json::Value> update_recent_node(app::Call& call);
Result<json::Value> get_recent_projects(app::Call& call);

}  // namespace commands::recent
