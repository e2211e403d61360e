// The UI language the native menu follows.
#pragma once
#include <string>
#include <string_view>

#include "runtime/guarded.hpp"
#include "shell/app_handle.hpp"

namespace menu {

// The UI language code the web UI last sent, exactly as sent; "en" until then.
// Only update_menu_labels writes it; the menu actions read it.
struct LangState {
    runtime::Guarded<std::string> language{std::string("en")};
};

// Japanese only for the exact text "ja": "ja-JP", "JA" and "" are English.
inline bool is_japanese(std::string_view language) { return language == "ja"; }

// A copy of the current language; "en" when the state is missing or its lock
// is unusable.
std::string current_language(const shell::AppHandle& app);

}  // namespace menu
