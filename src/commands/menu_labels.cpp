/*
 * Relabels the menus in the language given as "lang", using the shared LangState service; a
 * failure is passed on unchanged and success replies null.
 */
#include "commands/menu_labels.hpp"

#include "menu/menu_bar.hpp"

namespace commands::menu_labels {

Result<json::Value> update_menu_labels(app::Call& call) {
    auto done = ::menu::update_menu_labels(call.app(), call.string("lang"), call.service<::menu::LangState>());
    if (!done) return std::unexpected(done.error());
    return json::Value(nullptr);
}

}  // namespace commands::menu_labels
