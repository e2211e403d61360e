/*
 * Starts one log manager for the whole test process and gives cases the text of its file. The
 * environment is registered during static initialisation, so GoogleTest runs SetUp before the
 * first test. log_text() relies on that: it needs both the manager and the folder.
 */
#include "log_file_support.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "logging/file_writer.hpp"
#include "logging/manager.hpp"
#include "support/temp_dir.hpp"

namespace background_test {
namespace {

class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<test_support::TempDir>("ostrel-bg-logs");
        auto manager = logging::LogManager::init(logging::application_log_config(dir_->path()));
        ASSERT_TRUE(manager) << manager.error();
    }
    std::filesystem::path file() const { return dir_->path() / "ostrel-vivividi.current.log"; }

private:
    std::unique_ptr<test_support::TempDir> dir_;
};

// GoogleTest owns and deletes the environment; this pointer only borrows it.
LogEnvironment* environment = static_cast<LogEnvironment*>(::testing::AddGlobalTestEnvironment(new LogEnvironment));

}  // namespace

std::string log_text() {
    logging::LogManager::global()->flush();
    return test_support::read_file(environment->file());
}

}  // namespace background_test
