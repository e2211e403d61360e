/*
 * Checks that the Tiptap converter's messages reach the log file on disk once a log manager is set
 * up. A child process initialises the manager on a temporary directory, converts a doc with one
 * incomplete video and one unsupported table, then searches the log text. The parent sees just the
 * exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "importer/core/tiptap.hpp"
#include "logging/file_writer.hpp"
#include "logging/manager.hpp"
#include "vrt_builders.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs in a child process, so the process-wide manager of this test binary
// stays unset for the standard-error cases.
TEST(TiptapAdapterLog, GoesThroughTheInitialisedLogManager) {
    // This style runs the test binary anew for the child instead of carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = fs::temp_directory_path() / fmt::format("tiptap_log_{}", ::getpid());
    fs::remove_all(dir);
    // Exit codes tell the stages apart: 3 is log setup, 4 conversion, 5 a missing line.
    EXPECT_EXIT(
        {
            auto manager = logging::LogManager::init(logging::application_log_config(dir));
            if (!manager) std::_Exit(3);
            auto node = importer::core::tiptap::tiptap_to_vir(
                vrt_test::J(R"({"type":"doc","content":[{"type":"video","attrs":{}},{"type":"table"}]})"));
            if (!node) std::_Exit(4);
            const std::string text = read_file(dir / "ostrel-vivividi.current.log");
            const bool ok =
                text.find("[CORE] [ERR504] [tiptap_adapter] video(local) missing assetId\n") != std::string::npos &&
                text.find(
                    "[CORE] [WRN503] [tiptap_adapter] Unsupported Tiptap block dropped: type=table "
                    "context=block\n") != std::string::npos;
            std::_Exit(ok ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
    fs::remove_all(dir);
}

}  // namespace
