/*
 * Checks the logging entry points that go through the process-wide manager, once without a manager
 * and once after init. Each body runs in a child process and reports back through its exit code
 * and its standard error, which the parent matches against a pattern.
 */
#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

using log_codes::LogCode;
using test_support::read_file;

// Each case runs in a fresh child process, so the process-wide manager is
// still unset when it starts.
class LogEntryPoint : public ::testing::Test {
protected:
    // The "threadsafe" style starts the test binary again for the child instead of only forking,
    // so a manager set up by an earlier test is not carried over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogEntryPoint, FallsBackToStandardErrorWithoutAManager) {
    // The time is matched by its shape only, because no fixed clock is in use here.
    EXPECT_EXIT(
        {
            if (logging::LogManager::is_initialized()) std::_Exit(3);
            logging::warn(LogCode::StgInfoGeneric, "no manager yet");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] \[CORE\] \[WRN314\] no manager yet)");
}

TEST_F(LogEntryPoint, GoesToTheInitialisedManagersFile) {
    // The exit code tells which step failed: 3 for init, 4 for a global manager other than the one
    // init returned, 5 for missing lines in the file.
    EXPECT_EXIT(
        {
            int status = 0;
            {
                // The child makes and removes its folder itself: _Exit runs no destructors.
                const test_support::TempDir dir("ostrel-logentry");
                auto manager = logging::LogManager::init(logging::application_log_config(dir.path()));
                if (!manager || !logging::LogManager::is_initialized()) std::_Exit(3);
                if (logging::LogManager::global() != *manager) std::_Exit(4);
                logging::error(LogCode::EditorSanityCheckFailed, "sanity");
                const std::string text = read_file(dir / "ostrel-vivividi.current.log");
                const bool ok = text.find("[CORE] [INF000] Logger initialized and ready.\n") != std::string::npos &&
                                text.find("[CORE] [ERR504] sanity\n") != std::string::npos;
                status = ok ? 0 : 5;
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LogEntryPoint, GlobalStopsTheProcessBeforeInit) {
    EXPECT_DEATH((void)logging::LogManager::global(), "LogManager is not initialized");
}
