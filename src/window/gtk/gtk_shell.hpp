// The desktop shell on GTK 3 and WebKitGTK.
#pragma once
#include "shell/gui_backend.hpp"

namespace shell::gtk {

// The GTK 3 + WebKitGTK backend. Initialises GTK only when called, so the
// command line never touches the display.
GuiOutcome run_gtk(const AppPaths& paths, const ShellConfig& config, const GuiHooks& hooks);

}  // namespace shell::gtk
