// What the application and a windowed backend hand each other.
#pragma once
#include <functional>

#include "shell/app_handle.hpp"
#include "shell/app_paths.hpp"
#include "shell/shell_config.hpp"

namespace shell {

// What the application hands a windowed backend: its own start-up steps.
struct GuiHooks {
    // Runs on the main thread after the shell exists, before the UI loads.
    std::function<void(AppHandle&)> prepare;
    // Runs once on the main thread when the event loop is running.
    std::function<void(AppHandle&)> ready;
    // Runs on the main thread when the loop has ended, before the shell goes away.
    std::function<void()> ended;
};

struct GuiOutcome {
    int status = 0;
    bool restart = false;  // the application asked to start again
};

// A windowed backend: runs the whole GUI on the calling (main) thread and
// returns when the application exits. A backend that cannot open its display
// prints why and answers status 1.
using GuiBackend = std::function<GuiOutcome(const AppPaths&, const ShellConfig&, const GuiHooks&)>;

}  // namespace shell
