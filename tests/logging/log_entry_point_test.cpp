#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using log_codes::LogCode;

namespace {

fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("ostrel-logentry-{}-{}", name, ::getpid());
    fs::remove_all(dir);
    return dir;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

// Each case runs in a fresh child process, so the process-wide manager is
// still unset when it starts.
class LogEntryPoint : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogEntryPoint, FallsBackToStandardErrorWithoutAManager) {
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
    const fs::path dir = fresh_dir("routed");
    EXPECT_EXIT(
        {
            auto manager = logging::LogManager::init(logging::application_log_config(dir));
            if (!manager || !logging::LogManager::is_initialized()) std::_Exit(3);
            if (logging::LogManager::global() != *manager) std::_Exit(4);
            logging::error(LogCode::EditorSanityCheckFailed, "sanity");
            const std::string text = read_file(dir / "ostrel-vivividi.current.log");
            const bool ok = text.find("[CORE] [INF000] Logger initialized and ready.\n") != std::string::npos &&
                            text.find("[CORE] [ERR504] sanity\n") != std::string::npos;
            std::_Exit(ok ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(dir);
}

TEST_F(LogEntryPoint, GlobalStopsTheProcessBeforeInit) {
    EXPECT_DEATH((void)logging::LogManager::global(), "LogManager is not initialized");
}
