// The backend on the headless shell with its application folders in a fresh folder.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "shell/headless/headless_shell.hpp"
#include "support/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// Prepared and set up like the application, start-up tasks finished; shut down at the end.
struct Backend {
    TempDir dir{"ostrel-app"};
    std::shared_ptr<shell::headless::HeadlessShell> app;
    Backend();
    // Runs `before_setup` with the test's folder before the application is set up.
    explicit Backend(const std::function<void(const std::filesystem::path&)>& before_setup);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    // Where the application keeps its temporary data.
    std::filesystem::path temp_data_folder() const { return dir / "temp" / "ostrel" / "vivividi"; }
};

}  // namespace test_support
