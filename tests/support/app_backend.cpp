#include "support/app_backend.hpp"

#include <chrono>

#include "app/setup.hpp"
#include "app_fsm/export_triggers.hpp"

namespace test_support {

Backend::Backend() : Backend([](const std::filesystem::path&) {}) {}

Backend::Backend(const std::function<void(const std::filesystem::path&)>& before_setup)
    : app(shell::headless::HeadlessShell::create(app_paths_in(dir.path()))) {
    before_setup(dir.path());
    auto prepared = app::prepare_application(*app);
    app::setup_application(*app, std::move(prepared))->wait(std::chrono::seconds(30));
}

// An automatic export runs on a task of its own; one still working when the test's process
// ends would log into a torn-down logger.
Backend::~Backend() {
    if (auto triggers = app->try_state<app_fsm::ExportTriggers>())
        (void)triggers->wait_for_runs(std::chrono::seconds(30));
    app->shut_down();
}

}  // namespace test_support
