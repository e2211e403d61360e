#pragma once

namespace app {

// The GUI entry: opens the window and runs until the application exits.
// Returns the process exit status.
int run();

}  // namespace app
