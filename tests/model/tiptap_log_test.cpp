#include <gtest/gtest.h>

#include <cstdlib>

#include "json/value.hpp"
#include "logging/file_writer.hpp"
#include "logging/manager.hpp"
#include "model/tiptap.hpp"
#include "support/temp_dir.hpp"
#include "vrt_builders.hpp"

namespace {

// Runs in a child process, so the process-wide manager of this test binary
// stays unset for the standard-error cases.
TEST(TiptapAdapterLog, GoesThroughTheInitialisedLogManager) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int status = 0;
            {
                // The child makes and removes its folder itself: _Exit runs no destructors.
                const test_support::TempDir dir("ostrel-tiptap-log");
                auto manager = logging::LogManager::init(logging::application_log_config(dir.path()));
                if (!manager) std::_Exit(3);
                auto node = model::tiptap::tiptap_to_vir(
                    vrt_test::J(R"({"type":"doc","content":[{"type":"video","attrs":{}},{"type":"table"}]})"));
                if (!node) std::_Exit(4);
                const std::string text = test_support::read_file(dir / "ostrel-vivividi.current.log");
                const bool ok =
                    text.find("[CORE] [ERR504] [tiptap_adapter] video(local) missing assetId\n") != std::string::npos &&
                    text.find(
                        "[CORE] [WRN503] [tiptap_adapter] Unsupported Tiptap block dropped: type=table "
                        "context=block\n") != std::string::npos;
                status = ok ? 0 : 5;
            }
            std::_Exit(status);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
