/*
 * Copies the language text out under its guard, so callers never hold a reference into shared
 * state.
 */
#include "menu/lang_state.hpp"

namespace menu {

std::string current_language(const shell::AppHandle& app) {
    auto state = app.try_state<LangState>();
    if (!state) return "en";
    auto copy = state->language.with([](std::string& text) { return text; });
    return copy ? *copy : std::string("en");
}

}  // namespace menu
