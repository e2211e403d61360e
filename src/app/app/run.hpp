// The GUI entry of the application.
#pragma once
#include "shell/gui_backend.hpp"

namespace app {

// The GUI entry: opens the window on the given backend and runs until the
// application exits. Returns the process exit status.
int run(const shell::GuiBackend& backend);

}  // namespace app
