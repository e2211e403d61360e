#include "shell/window_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace shell {
namespace {

// The module sits beside the executable that is running, wherever that was started from.
std::filesystem::path module_path() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WINDOW_MODULE_FILE;
    return self.parent_path() / WINDOW_MODULE_FILE;
}

}  // namespace

GuiOutcome run_window_module(const AppPaths& paths, const ShellConfig& config, const GuiHooks& hooks) {
    const auto path = module_path();
    // Never closed: GTK cannot be unloaded once it has run. Its functions are bound as they are
    // first called: binding the thousands of GTK's and WebKit's at once would hold the window
    // back, and the module is built with this executable, so none can be missing.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const char* problem = module ? nullptr : ::dlerror();
    auto entry = module ? reinterpret_cast<WindowEntry>(::dlsym(module, WINDOW_MODULE_ENTRY)) : nullptr;
    if (module && !entry) problem = ::dlerror();
    if (!entry) {
        std::cerr << "Ostrel Vivividi cannot open its window: its window module did not load ("
                  << (problem ? problem : path.string()) << ").\n";
        return GuiOutcome{1, false};
    }
    return entry(paths, config, hooks);
}

}  // namespace shell
