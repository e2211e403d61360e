/*
 * Gives the logging tests a folder of their own and a time they control, so that whole log lines
 * can be compared exactly.
 */
#pragma once
// A fresh log folder per test and a clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "logging/clock.hpp"
#include "support/temp_dir.hpp"

namespace log_test {

class LogDirTest : public ::testing::Test {
protected:
    // Not made yet: the writers make it.
    const std::filesystem::path& dir() const { return dir_; }

    static std::string read(const std::filesystem::path& path) { return test_support::read_file(path); }
    // The folder has to exist first: a stream that can't open its file drops the text without an
    // error. Binary mode keeps line ends and odd bytes as given.
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    // Declared before dir_, which is built from it.
    test_support::TempDir root_{"ostrel-logs"};
    std::filesystem::path dir_ = root_ / "logs";
};

class FixedClock final : public logging::Clock {
public:
    explicit FixedClock(logging::LocalDateTime moment) : moment_(moment) {}
    logging::LocalDateTime now() const override {
        std::lock_guard lock(mutex_);
        return moment_;
    }
    void set(logging::LocalDateTime moment) {
        std::lock_guard lock(mutex_);
        moment_ = moment;
    }

private:
    // Lets a test set the time while other threads read it; mutable because now() is const.
    mutable std::mutex mutex_;
    logging::LocalDateTime moment_;
};

// 2026-12-15 09:30:00.123
inline logging::LocalDateTime sample_moment() {
    // The fraction 123'456'789 shows up in log lines as .123.
    return logging::LocalDateTime{2026, 12, 15, 9, 30, 0, 123'456'789, 9 * 3600};
}

}  // namespace log_test
