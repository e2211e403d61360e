#pragma once
// A fresh log folder per test and a clock the test sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "logging/clock.hpp"

namespace log_test {

class LogDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("ostrel-logs-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    const std::filesystem::path& dir() const { return dir_; }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::filesystem::path dir_;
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
    mutable std::mutex mutex_;
    logging::LocalDateTime moment_;
};

// 2026-12-15 09:30:00.123
inline logging::LocalDateTime sample_moment() {
    return logging::LocalDateTime{2026, 12, 15, 9, 30, 0, 123'456'789, 9 * 3600};
}

}  // namespace log_test
