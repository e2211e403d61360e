// The streak rule on date lists, and parallel writers of one project on real threads.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "statistics_db/sessions.hpp"
#include "statistics_db/stats.hpp"
#include "statistics_db/streaks.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "statistics_db_support.hpp"

namespace {

using namespace statistics_db_test;
using statistics_db::streaks::compute_streaks;

// The current streak needs a newest date of today or yesterday; the longest looks at runs anywhere
// in the list. With 2024-03-02 as today, a newest date of 2024-02-29 gives current 0 and longest
// 2.
TEST(ComputeStreaks, CountsConsecutiveCalendarDaysEndingTodayOrYesterday) {
    struct Case {
        std::vector<std::string> dates;  // newest first
        std::int32_t current, longest;
    };
    const std::string today = "2024-03-02", yesterday = "2024-03-01";
    // The unpadded 2024-3-2 in the last case does not count as today, so current is 0, yet it
    // still makes a longest run of 1.
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{"2024-03-02", "2024-03-01", "2024-02-29"}, 3, 3},
        {{"2024-03-01", "2024-02-29", "2024-02-28"}, 3, 3},  // none today: the streak still stands
        {{"2024-02-29", "2024-02-28"}, 0, 2},                // newest two days ago
        {{"2024-03-01", "2024-02-29", "2024-02-28", "2024-02-26"}, 3, 3},
        {{"2024-03-02", "2024-03-01", "2024-02-20", "2024-02-19", "2024-02-18", "2024-02-17"}, 2, 4},
        {{"2024-03-02", "2024-01-01", "2023-12-31"}, 1, 2},  // year end
        {{"2023-03-01", "2023-02-28"}, 0, 2},                // no leap day in 2023
        {{"2024-03-02", "2024-02-29"}, 1, 1},                // 2024 has one: a gap
        {{"2024-03-02", "2024-03-02", "2024-03-01"}, 1, 2},  // a repeated date ends the current run
        {{"2024-03-02", "bad", "2024-03-01"}, 1, 2},         // an unreadable date is skipped by the longest
        {{"2024-3-2"}, 0, 1},
    };
    for (const auto& c : cases) {
        auto streaks = compute_streaks(c.dates, today, yesterday);
        std::string shown;
        for (const auto& d : c.dates) shown += d + " ";
        EXPECT_EQ(streaks.current, c.current) << shown;
        EXPECT_EQ(streaks.longest, c.longest) << shown;
    }
}

using ParallelWriters = StatisticsDb;

// Each of the 16 threads stores ten minutes of its own, then opens a session and records an
// export, all for a project with no row yet, so the threads also compete to create it.
TEST_F(ParallelWriters, SixteenStoresWithSessionsAndExportsOfOneNewProjectAllSucceed) {
    ZonePin zone{"Asia/Tokyo"};
    const auto day = local_ms(2024, 6, 15, 9, 0);
    constexpr int WRITERS = 16, CHUNKS_EACH = 10;
    std::atomic<int> failures{0};
    // Sized before the threads start, one slot per writer, so no two threads write the same
    // string; a writer's later failure replaces its earlier text.
    std::vector<std::string> errors(WRITERS);
    std::vector<std::thread> threads;
    auto pool = this->pool();
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([&, w] {
            auto fail = [&](const std::string& text) {
                ++failures;
                errors[w] = text;
            };
            for (int i = 0; i < CHUNKS_EACH; ++i) {
                // Writer 2 with i = 3 stores minute 23, that is 09:23; together the writers fill
                // 160 adjacent minutes from 09:00 to 11:39 without overlap.
                auto chunk = statistics_db::ActivityChunk::starting_at(day + (w * CHUNKS_EACH + i) * 60000);
                chunk.key_count = 3;
                if (auto stored = statistics_db::writing_chunks::save_chunk(pool, PROJECT, chunk); !stored)
                    fail(stored.error());
            }
            if (auto session = statistics_db::sessions::open_session(pool, PROJECT, day); !session)
                fail(session.error());
            if (auto recorded = statistics_db::stats::record_export(pool, "plan", PROJECT, "on_save", day); !recorded)
                fail(recorded.error());
        });
    }
    // The strings in errors are plain memory, so they may be read only after every writer has been
    // joined.
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 1);
    EXPECT_EQ(scalar("SELECT total_writing_ms FROM daily_activity_stats"), WRITERS * CHUNKS_EACH * 60000);
    EXPECT_EQ(scalar("SELECT key_count FROM daily_activity_stats"), WRITERS * CHUNKS_EACH * 3);
    // The minutes are adjacent, so whatever order they were stored in, the final run covers all
    // 160 of them: 9600000 ms.
    EXPECT_EQ(scalar("SELECT max_continuous_ms FROM daily_activity_stats"), WRITERS * CHUNKS_EACH * 60000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_sessions"), WRITERS);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM export_history"), WRITERS);
    EXPECT_LE(pool.open_connections(), 10u);
}

TEST_F(StatisticsDb, TheHourAndMinuteWindowsUseTheChunkStartIndex) {
    for (auto sql : {statistics_db::stats::HOURLY_STATS_SQL, statistics_db::stats::MINUTE_STATS_SQL}) {
        auto connection = pool().acquire();
        auto plan = connection->prepare("EXPLAIN QUERY PLAN " + std::string(sql));
        ASSERT_TRUE(plan) << plan.error();
        plan->bind_i64(1, 0).bind_i64(2, 3600000);
        // Column 3 of SQLite's query plan rows is the detail text; the expected line shows both
        // bounds applied on the index instead of a scan of the table.
        std::string details;
        while (*plan->step()) details += *plan->read_text(3) + "\n";
        EXPECT_NE(details.find("SEARCH c USING INDEX idx_writing_chunks_start (chunk_start>? AND chunk_start<?)"),
                  std::string::npos)
            << details;
    }
}

}  // namespace
