// The one symbol of the window module the executable looks up.
#include <type_traits>

#include "gtk/gtk_shell.hpp"
#include "shell/window_module.hpp"

extern "C" [[gnu::visibility("default")]] shell::GuiOutcome ostrel_run_window(const shell::AppPaths& paths,
                                                                              const shell::ShellConfig& config,
                                                                              const shell::GuiHooks& hooks) {
    return shell::gtk::run_gtk(paths, config, hooks);
}

// The executable and the module are built together: a mismatch is caught at compile time.
static_assert(std::is_same_v<decltype(&ostrel_run_window), shell::WindowEntry>);
