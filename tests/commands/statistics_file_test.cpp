// What happens to "statistics.db" while the backend runs, through the real backend (ov-ipc):
// the file removed, the disk it lies on full. Every acknowledged key must end up in the file
// at the path.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "statistics_db/pool.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/ov_ipc.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

const char* const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::int64_t MINUTE = 60000;
constexpr std::int64_t MINUTE0 = 1718413200000;  // a whole minute

// Keys per minute of the project in the database file at `path`, as a new reader finds it.
std::map<std::int64_t, int> keys_by_minute(const fs::path& path) {
    std::map<std::int64_t, int> out;
    if (!fs::exists(path)) return out;
    auto pool = activity_db::Pool::open(path.string());
    if (!pool) return out;
    auto chunks = activity_db::writing_chunks::load_chunks(*pool, UUID, std::numeric_limits<std::int64_t>::min(),
                                                           std::numeric_limits<std::int64_t>::max());
    if (chunks)
        for (const auto& c : *chunks) out[c.chunk_start] += c.key_count;
    return out;
}

int total(const std::map<std::int64_t, int>& keys) {
    int sum = 0;
    for (const auto& [minute, n] : keys) sum += n;
    return sum;
}

struct StatisticsFile : ::testing::Test {
    // Pushes `keys` keys into each of the minutes from `first` on, every key answered.
    static void type(test_support::OvIpcSession& session, std::int64_t first, int minutes, int keys) {
        for (int m = 0; m < minutes; ++m)
            for (int k = 0; k < keys; ++k) {
                const std::int64_t at = first + m * MINUTE + k * 10;
                ASSERT_EQ(session.call("wr_push_event", {{"projectId", UUID}, {"ms", at}, {"timestamp", at}})["ok"],
                          Value(nullptr));
            }
    }
    static Value flush(test_support::OvIpcSession& session) {
        return session.call("wr_flush", {{"projectId", UUID}, {"debugTempId", "t"}});
    }
};

// Removed with its journal files after a flush (a cleanup tool, a sync client): the next
// save finds the path empty, makes the file afresh and stores there every minute still held,
// the one flushed before the removal among them.
TEST_F(StatisticsFile, ADatabaseRemovedWhileTheBackendRunsIsMadeAfreshWithEveryMinuteStillHeld) {
    test_support::TempDir dir{"ostrel-stats-file"};
    const fs::path database = dir / "data" / "statistics.db";
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 100);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    for (const char* name : {"statistics.db", "statistics.db-wal", "statistics.db-shm"})
        fs::remove(dir / "data" / name);
    type(session, MINUTE0 + MINUTE, 2, 100);
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(keys_by_minute(database),
              (std::map<std::int64_t, int>{{MINUTE0, 100}, {MINUTE0 + MINUTE, 100}, {MINUTE0 + 2 * MINUTE, 100}}));
    EXPECT_NE(run.all_output.find("Statistics database " + database.string() + " was removed or replaced while in use"),
              std::string::npos)
        << run.all_output;
}

// On a 1 MiB disk that a filler leaves almost no room on: typing goes on while flushes are
// refused, and once a few hundred KiB come back every key of the session is stored.
TEST_F(StatisticsFile, ADiskThatFilledUpTakesEveryWaitingKeyOnceALittleRoomComesBack) {
    test_support::SmallTmpfs disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a tmpfs of its own";
    test_support::TempDir dir{"ostrel-stats-file"};
    fs::create_directory_symlink(disk.path(), dir / "data");
    const fs::path database = disk / "statistics.db";
    test_support::OvIpcSession session(dir.path());
    type(session, MINUTE0, 1, 10);
    ASSERT_EQ(flush(session)["ok"], Value(nullptr));
    const fs::path filler = disk / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size())) {}
    }
    constexpr int FULL_MINUTES = 120;
    type(session, MINUTE0 + MINUTE, FULL_MINUTES, 25);
    EXPECT_EQ(flush(session)["err"], "database or disk is full");
    fs::resize_file(filler, fs::file_size(filler) - (300 << 10));
    type(session, MINUTE0 + (1 + FULL_MINUTES) * MINUTE, 1, 100);
    EXPECT_EQ(flush(session)["ok"], Value(nullptr));
    const auto run = session.finish();
    EXPECT_EQ(run.status, 0);
    const auto stored = keys_by_minute(database);
    EXPECT_EQ(total(stored), 10 + FULL_MINUTES * 25 + 100) << run.all_output;
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(FULL_MINUTES + 2));
}

}  // namespace
