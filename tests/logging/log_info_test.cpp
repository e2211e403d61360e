/*
 * Checks the summary of the log folder that read_log_info gives: both paths as text and the
 * content of the active file. When the file can't be shown, a fixed notice takes the place of the
 * content, so the call still returns a complete result.
 */
#include "logging/log_info.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "log_test_helpers.hpp"
#include "logging/manager.hpp"

namespace fs = std::filesystem;

class LogInfoTest : public log_test::LogDirTest {};

TEST_F(LogInfoTest, ReturnsBothPathsAndTheWholeActiveFile) {
    auto clock = std::make_shared<log_test::FixedClock>(log_test::sample_moment());
    auto manager = logging::LogManager::init(logging::application_log_config(dir()), clock);
    ASSERT_TRUE(manager.has_value());
    (*manager)->log_system(logging::LogLevel::Info, false, log_codes::LogCode::AppInfo, "原稿を開きました");
    // The manager is still alive here, so its lines have to be in the file without waiting for it
    // to close.
    const auto info = logging::read_log_info(dir());
    EXPECT_EQ(info.log_dir, dir().string());
    EXPECT_EQ(info.log_file_path, (dir() / "ostrel-vivividi.current.log").string());
    EXPECT_EQ(info.log_content,
              "[2026-12-15 09:30:00.123] [CORE] [INF000] Logger initialized and ready.\n"
              "[2026-12-15 09:30:00.123] [CORE] [INF113] 原稿を開きました\n");
    const auto json = logging::to_json(info);
    ASSERT_EQ(json.size(), 3u);
    auto it = json.begin();
    EXPECT_EQ(it.key(), "log_dir");
    EXPECT_EQ((++it).key(), "log_file_path");
    EXPECT_EQ((++it).key(), "log_content");
}

TEST_F(LogInfoTest, NoticesForMissingUnreadableAndEmptyFiles) {
    fs::create_directories(dir());
    const fs::path file = dir() / "ostrel-vivividi.current.log";
    EXPECT_EQ(logging::read_log_info(dir()).log_content, "Log file does not exist yet");
    EXPECT_EQ(logging::read_log_info(dir()).log_file_path, file.string());

    write(file, "");
    EXPECT_EQ(logging::read_log_info(dir()).log_content, "");

    // The bytes ff and fe are never valid UTF-8. One bad byte replaces the whole content with the
    // notice, including the readable "ok".
    write(file, "ok \xff\xfe not text\n");
    EXPECT_EQ(logging::read_log_info(dir()).log_content, "Failed to read log file");

    fs::remove(file);
    // A folder under the file's name exists but can't be read as a file, so the notice differs
    // from the one for a missing file.
    fs::create_directory(file);
    EXPECT_EQ(logging::read_log_info(dir()).log_content, "Failed to read log file");
}

TEST_F(LogInfoTest, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
    // The byte ff is shown as ef bf bd, the UTF-8 form of U+FFFD, so the text no longer names the
    // real folder.
    const fs::path odd = dir() / "log\xff";
    const auto info = logging::read_log_info(odd);
    EXPECT_EQ(info.log_dir, dir().string() + "/log\xef\xbf\xbd");
    EXPECT_EQ(info.log_content, "Log file does not exist yet");
}
