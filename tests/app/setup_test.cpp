// The core's set-up on the headless shell: what it starts before the first command.
#include <gtest/gtest.h>

#include <filesystem>

#include "lifecycle/lifecycle_manager.hpp"
#include "logging/manager.hpp"
#include "support/app_backend.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Backend;
using test_support::read_file;

fs::path log_file(const Backend& backend) { return backend.dir.path() / "logs" / "ostrel-vivividi.current.log"; }

// The log file is read twice on purpose. The ready line must be on disk before any command runs,
// and the shutdown lines are looked for once shutdown() has returned, so they must be written by
// then.
TEST(CoreSetup, StartsTheLogSystemAndTheLifecycleManager) {
    Backend backend;
    ASSERT_NE(backend.app->try_state<logging::LogManager>(), nullptr);
    auto lifecycle = backend.app->try_state<lifecycle::LifecycleManager>();
    ASSERT_NE(lifecycle, nullptr);
    // Set-up only registers the manager; completed() turns true through the shutdown below, not
    // through start-up.
    EXPECT_FALSE(lifecycle->completed());
    EXPECT_NE(read_file(log_file(backend)).find("[CORE] [INF000] Logger initialized and ready.\n"), std::string::npos);

    ASSERT_TRUE(lifecycle->shutdown().has_value());
    EXPECT_TRUE(lifecycle->completed());
    const auto text = read_file(log_file(backend));
    EXPECT_NE(text.find("[CORE] [INF133] Graceful shutdown initiated...\n"), std::string::npos);
    EXPECT_NE(text.find("[CORE] [INF133] Graceful shutdown complete.\n"), std::string::npos);
}

}  // namespace
