/*
 * Passes the UI's language and the shared language state on to the menu module, which does the
 * relabelling, and turns its outcome into a command reply.
 */
#include "commands/menu_labels.hpp"

#include "menu/lang_state.hpp"
#include "menu/menu_bar.hpp"

namespace commands::menu_labels {

Result<json::Value> update_menu_labels(ipc::Call& call) {
    auto done = ::menu::update_menu_labels(call.app(), call.string("lang"), call.service<::menu::LangState>());
    // A failed menu update reaches the UI as an error, not as null.
    if (!done) return std::unexpected(done.error());
    return json::Value(nullptr);
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"update_menu_labels",
         Mode::Sync,
         {arg("lang", String), service<::menu::LangState>("state")},
         update_menu_labels},
    };
}

}  // namespace commands::menu_labels
