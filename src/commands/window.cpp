/*
 * Passes the call's width on to window_state and replies null without checking an outcome.
 */
#include "commands/window.hpp"

#include "window_state/window_state.hpp"

namespace commands::window {

Result<json::Value> save_sidebar_width(app::Call& call) {
    window_state::save_sidebar_width(call.app(), call.number("width"));
    return json::Value(nullptr);
}

}  // namespace commands::window
