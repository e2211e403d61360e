#pragma once
#include "app/command_row.hpp"

// The recent-projects commands of the UI.
namespace commands::recent {

Result<app::json> add_to_recent(app::Call& call);
Result<app::json> update_recent_node(app::Call& call);
Result<app::json> get_recent_projects(app::Call& call);

}  // namespace commands::recent
