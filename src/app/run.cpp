#include "app/run.hpp"

#include <iostream>

#include "app/setup.hpp"
#include "cli/cli.hpp"

namespace app {

int run(const shell::GuiBackend& backend) {
    auto paths = shell::resolve_app_paths();
    if (!paths) {
        std::cerr << paths.error() << '\n';
        return 1;
    }
    shell::GuiHooks hooks;
    hooks.prepare = [](shell::AppHandle& app) { prepare_application(app); };
    hooks.ready = [](shell::AppHandle& app) { setup_application(app); };
    const shell::GuiOutcome outcome = backend(*paths, shell::ShellConfig{}, hooks);
    return outcome.status;
}

}  // namespace app
