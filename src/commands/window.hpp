#pragma once
#include "app/command_row.hpp"

namespace commands::window {

Result<app::json> save_sidebar_width(app::Call& call);

}  // namespace commands::window
