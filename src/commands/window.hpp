/*
 * Declares the handler that hands a sidebar width to window_state.
 */
#pragma once
#include "app/command_row.hpp"

namespace commands::window {

Result<json::Value> save_sidebar_width(app::Call& call);

}  // namespace commands::window
