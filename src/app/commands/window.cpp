/*
 * Hands the sidebar width sent by the UI to the window state module and answers null; the command
 * itself reports no failure.
 */
#include "commands/window.hpp"

#include "window_state/window_state.hpp"

namespace commands::window {

Result<json::Value> save_sidebar_width(ipc::Call& call) {
    window_state::save_sidebar_width(call.app(), call.number("width"));
    return json::Value(nullptr);
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode;
    return {
        {"save_sidebar_width", Mode::Sync, {arg("width", Number)}, save_sidebar_width},
    };
}

}  // namespace commands::window
