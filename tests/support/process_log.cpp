/*
 * Starts one log for the whole test process and lets marks read what was added to it. A mark keeps
 * the size of the flushed file and a copy of the flow entries; later reads cut off what was
 * already there.
 */
#include "support/process_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "logging/file_writer.hpp"
#include "logging/manager.hpp"
#include "support/temp_dir.hpp"

namespace test_support {
namespace {

class ProcessLog : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>("ostrel-test-log");
        auto config = logging::application_log_config(dir_->path());
        config.rotation = logging::RotationPolicy{logging::RotationPolicy::Single{}};  // marks are offsets
        auto manager = logging::LogManager::init(std::move(config));
        ASSERT_TRUE(manager) << manager.error();
        ASSERT_EQ(logging::LogManager::instance(), *manager) << "a log was started before the test log";
    }
    std::filesystem::path file() const { return dir_->path() / logging::ACTIVE_LOG_FILE_NAME; }

private:
    std::unique_ptr<TempDir> dir_;
};

// Registered during static initialisation, so SetUp runs before the first test. GoogleTest owns
// the object and deletes it.
ProcessLog* const process_log = static_cast<ProcessLog*>(::testing::AddGlobalTestEnvironment(new ProcessLog));

// Flushed first, so that lines already logged are in the file when it is measured or read.
std::string whole_text() {
    logging::LogManager::global()->flush();
    return read_file(process_log->file());
}

}  // namespace

LogMark::LogMark() : offset_(whole_text().size()), flow_(logging::LogManager::global()->get_flow_logs()) {}

std::string LogMark::text() const { return whole_text().substr(offset_); }

// With a, b, c at the mark and b, c, d now, three kept entries do not match but two do, so the
// answer is d.
std::vector<logging::FlowLogEntry> LogMark::flow() const {
    auto now = logging::LogManager::global()->get_flow_logs();
    // The ring drops its oldest entries when it is full: what is left of the entries seen at
    // the mark stands first.
    for (std::size_t kept = std::min(flow_.size(), now.size()); kept > 0; --kept)
        if (std::equal(flow_.end() - static_cast<std::ptrdiff_t>(kept), flow_.end(), now.begin()))
            return {now.begin() + static_cast<std::ptrdiff_t>(kept), now.end()};
    // Nothing seen at the mark is left, so every entry is new.
    return now;
}

}  // namespace test_support
