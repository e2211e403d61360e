/*
 * Drives a LogManager from init to process exit and looks at what reaches the active file, the
 * terminal and the flow log kept in memory. Each test has its own folder and a fixed clock, so
 * file content is compared byte for byte. A process may create several managers but only the first
 * becomes the global one, so these tests work on the manager that init() returns.
 */
#include "logging/manager.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "log_test_helpers.hpp"

namespace fs = std::filesystem;
using log_codes::LogCode;
using logging::LogLevel;
using logging::LogManager;

class LogManagerTest : public log_test::LogDirTest {
protected:
    std::shared_ptr<log_test::FixedClock> clock = std::make_shared<log_test::FixedClock>(log_test::sample_moment());

    // Each call makes a new manager on the same folder and clock. Every init writes its own
    // "ready" line, which the expected file contents below have to include.
    std::shared_ptr<LogManager> init() {
        auto manager = LogManager::init(logging::application_log_config(dir()), clock);
        EXPECT_TRUE(manager.has_value()) << manager.error();
        return *manager;
    }
    std::string active() const { return read(dir() / "ostrel-vivividi.current.log"); }
};

TEST_F(LogManagerTest, WritesItsOwnFirstRecordAndCodedLinesInTheExactFormat) {
    auto manager = init();
    EXPECT_EQ(active(), "[2026-12-15 09:30:00.123] [CORE] [INF000] Logger initialized and ready.\n");
    manager->log_system(LogLevel::Info, false, LogCode::AppSystemStatus, "[Exit] flushing");
    // This overload takes the number and the name separately. Only the number reaches the line, as
    // WRN452.
    manager->log_system(LogLevel::Warn, false, 452, "LfcLockFailed", "lock lost");
    EXPECT_EQ(active(),
              "[2026-12-15 09:30:00.123] [CORE] [INF000] Logger initialized and ready.\n"
              "[2026-12-15 09:30:00.123] [CORE] [INF133] [Exit] flushing\n"
              "[2026-12-15 09:30:00.123] [CORE] [WRN452] lock lost\n");
    EXPECT_EQ(manager->dispatcher().get_timestamp(), "2026-12-15 09:30:00.123");
}

// The second manager appends to what the first one wrote instead of starting the file afresh, so
// the "ready" line appears twice.
TEST_F(LogManagerTest, ContinuesTheFileAcrossTwoInits) {
    init()->log_system(LogLevel::Info, false, LogCode::AppInfo, "first run");
    init()->log_system(LogLevel::Error, false, LogCode::AppIoError, "second run");
    EXPECT_EQ(active(),
              "[2026-12-15 09:30:00.123] [CORE] [INF000] Logger initialized and ready.\n"
              "[2026-12-15 09:30:00.123] [CORE] [INF113] first run\n"
              "[2026-12-15 09:30:00.123] [CORE] [INF000] Logger initialized and ready.\n"
              "[2026-12-15 09:30:00.123] [CORE] [ERR126] second run\n");
}

TEST_F(LogManagerTest, KeepsTheFirstInstanceGlobal) {
    auto first = init();
    auto second = init();
    ASSERT_TRUE(LogManager::is_initialized());
    // Even with the same folder and clock, a second init gives a separate manager.
    EXPECT_NE(first, second);
    // Another test of this process may have initialised first; either way a
    // later init never replaces the global instance.
    const auto global = LogManager::global();
    EXPECT_NE(global, second);
    EXPECT_EQ(LogManager::instance(), global);
}

TEST_F(LogManagerTest, RotatesAtTheLimitKeepingOneOlderFile) {
    auto manager = init();
    // 72 bytes of manager line, then 50-byte lines until 40000 bytes are passed.
    const std::string message(7, 'm');
    // Starts from the real size and counts on by hand: 72 + 799 * 50 = 40022 is the first size
    // that is not below 40000.
    std::uint64_t size = fs::file_size(dir() / "ostrel-vivividi.current.log");
    while (size < 40000) {
        manager->log_system(LogLevel::Info, false, LogCode::AppInfo, message);
        size += 50;
    }
    const std::string before = active();
    // The limit is checked against the size already reached, so the file may end a little above
    // 40000 and the next line is the one that moves it aside. That line opens the new file without
    // a "ready" line, which belongs to init and not to the file.
    manager->log_system(LogLevel::Info, false, LogCode::AppInfo, "new file");
    EXPECT_EQ(read(dir() / "ostrel-vivividi.current.log.1"), before);
    EXPECT_EQ(active(), "[2026-12-15 09:30:00.123] [CORE] [INF113] new file\n");
    // Two more rotations. If more than one older file were kept, the ".2" file would appear here.
    for (int round = 0; round < 2; ++round) {
        while (fs::file_size(dir() / "ostrel-vivividi.current.log") < 40000) {
            manager->log_system(LogLevel::Info, false, LogCode::AppInfo, message);
        }
        manager->log_system(LogLevel::Info, false, LogCode::AppInfo, "again");
    }
    EXPECT_FALSE(fs::exists(dir() / "ostrel-vivividi.current.log.2"));
}

// The code decides where a view entry goes: without one it is shown on the terminal only, with one
// it is written to the file as well. log_generic carries no code and stays out of the file too.
TEST_F(LogManagerTest, UncodedViewEntriesReachOnlyTheTerminal) {
    auto manager = init();
    ::testing::internal::CaptureStdout();
    manager->log_view_entry(LogLevel::Warn, std::nullopt, "Binder", "uncoded \x1b[1mbold\x1b[0m");
    manager->log_view_entry(LogLevel::Error, LogCode::UiBinderLoadFailed, "Binder", "coded \x1b[1mbold\x1b[0m");
    manager->log_generic(LogLevel::Info, false, "Misc", "generic");
    const std::string terminal = ::testing::internal::GetCapturedStdout();

    // The message keeps its own escape sequences on the terminal, inside the colour of its level:
    // 33 for the warning, 31 for the error below.
    EXPECT_NE(terminal.find("\x1b[34m[VIEW]\x1b[0m \x1b[33m[TMP]\x1b[0m\x1b[36m[Binder]\x1b[0m \x1b[33muncoded "
                            "\x1b[1mbold\x1b[0m\x1b[0m\n"),
              std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find("[ERR601]\x1b[0m \x1b[31mcoded \x1b[1mbold\x1b[0m"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("[Misc]"), std::string::npos);

    const std::string file = active();
    EXPECT_EQ(file.find("uncoded"), std::string::npos);
    EXPECT_EQ(file.find("generic"), std::string::npos);
    // Rules out both the tag and the code's name UiBinderLoadFailed: the file identifies the entry
    // by ERR601 alone.
    EXPECT_EQ(file.find("Binder"), std::string::npos);
    // The bold sequences are gone, so the file holds plain text.
    EXPECT_NE(file.find("[2026-12-15 09:30:00.123] [VIEW] [ERR601] coded bold\n"), std::string::npos) << file;
}

TEST_F(LogManagerTest, FlowLogKeepsTheLast500EntriesOldestFirst) {
    auto manager = init();
    EXPECT_TRUE(manager->get_flow_logs().empty());
    // Cut to whole milliseconds like the entries' own stamps, so an entry logged within the same
    // millisecond still passes the comparison below.
    const double before = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // One entry more than fits: "entry 0" is pushed out, which leaves "entry 1" to "entry 500".
    for (int i = 0; i < 501; ++i) manager->log_flow("ui_panel:Activity", fmt::format("entry {}", i));
    const auto entries = manager->get_flow_logs();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "entry 1");
    EXPECT_EQ(entries.back().message, "entry 500");
    EXPECT_EQ(entries.front().fsm_id, "ui_panel:Activity");
    EXPECT_GE(entries.front().timestamp_ms, before);
    EXPECT_EQ(entries.front().timestamp_ms, std::floor(entries.front().timestamp_ms));
    EXPECT_EQ(active().find("entry"), std::string::npos);  // flow entries never reach the writers
}

// Four threads log 300 entries each, 1200 in total, while also reading the list. The limit of 500
// has to hold without a lock on the caller's side.
TEST_F(LogManagerTest, FlowLogStaysBoundedUnderConcurrentWriters) {
    auto manager = init();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                manager->log_flow("bt", "x");
                (void)manager->get_flow_logs();
            }
        });
    }
    // The threads use the manager by reference, so they have to end before it goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(manager->get_flow_logs().size(), 500u);
}

// The log folder's path is taken by an ordinary file, so the folder can't be made. The error text
// comes from the system and varies, hence the check that it is merely not empty.
TEST_F(LogManagerTest, InitFailsWithTheSystemTextWhenTheFolderIsBlocked) {
    fs::create_directories(dir());
    write(dir() / "blocker", "");
    auto manager = LogManager::init(logging::application_log_config(dir() / "blocker"), clock);
    ASSERT_FALSE(manager.has_value());
    EXPECT_FALSE(manager.error().empty());
}

// Logs as the process goes, after the log's own static objects have gone (this file's objects
// are made before the library's, so they go after them), as a thread the process leaves
// running (a periodic task, a background reader) may.
struct LogsAsTheProcessExits {
    // Set only in the child process of the test below. Elsewhere the destructor returns at once,
    // so ordinary runs log nothing on exit.
    bool armed = false;
    ~LogsAsTheProcessExits() {
        if (!armed) return;
        logging::log(LogLevel::Info, LogCode::AppInfo, "still running");
        // Written straight to standard error once log() has returned, as the sign the parent
        // process looks for.
        std::fputs("logged at exit\n", stderr);
    }
} logs_as_the_process_exits;

TEST_F(LogManagerTest, ALineLoggedAsTheProcessExitsIsTakenAndTheProcessExitsCleanly) {
    // Uses std::exit and not _Exit, because the destructors of static objects have to run for the
    // late line to be logged.
    EXPECT_EXIT(
        {
            if (!LogManager::is_initialized()) init();
            logs_as_the_process_exits.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "logged at exit");
}
