// The native menu bar as the application builds it, in English or Japanese.
#pragma once
#include <string>
#include <vector>

#include "menu/lang_state.hpp"
#include "recent_projects/recent_projects.hpp"
#include "shell/app_handle.hpp"
#include "shell/menu_model.hpp"
#include "util/result.hpp"

namespace menu {

// The id prefix of the Open Recent items; the rest is the entry's position.
inline constexpr std::string_view RECENT_PROJECT_PREFIX = "recent-project-";

// The whole menu bar in one language, Open Recent filled from `recent` (newest
// first). Standard items carry the shell's role names.
shell::Menu build_menu_bar(bool japanese, const std::vector<recent_projects::RecentProject>& recent);

// Records the language, builds the bar in it from the current recent-projects
// list and installs it in place of the previous one. The previous bar stays
// when the list's lock is unusable or the shell refuses the new bar.
Result<void> update_menu_labels(shell::AppHandle& app, const std::string& lang, LangState& state);

}  // namespace menu
