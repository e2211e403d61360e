// The window module beside the executable, loaded only when a window is wanted.
#pragma once
#include "shell/gui_backend.hpp"

namespace shell {

// The desktop window (GTK and WebKit) lives in a module beside the executable, loaded only
// when a window is wanted: the command line never maps those libraries.
inline constexpr const char* WINDOW_MODULE_FILE = "ostrel-vivividi-window.so";
inline constexpr const char* WINDOW_MODULE_ENTRY = "ostrel_run_window";
using WindowEntry = GuiOutcome (*)(const AppPaths&, const ShellConfig&, const GuiHooks&);

// The windowed backend: loads the module and runs its window. A module that cannot be
// loaded is reported like a missing display (status 1).
GuiOutcome run_window_module(const AppPaths& paths, const ShellConfig& config, const GuiHooks& hooks);

}  // namespace shell
