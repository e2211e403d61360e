#include "support/app_backend.hpp"

#include <chrono>

#include "app/setup.hpp"

namespace test_support {

shell::AppPaths app_paths_in(const std::filesystem::path& root) {
    return shell::AppPaths{root / "data", root / "logs", root / "temp"};
}

Backend::Backend() : app(shell::headless::HeadlessShell::create(app_paths_in(dir.path()))) {
    auto prepared = app::prepare_application(*app);
    app::setup_application(*app, std::move(prepared))->wait(std::chrono::seconds(30));
}

Backend::~Backend() { app->shut_down(); }

}  // namespace test_support
