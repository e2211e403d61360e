// Storing and loading writing chunks on a real file: day totals, continuous runs across
// clock changes, streaks kept by the store, bounds and rollback.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "runtime/clock.hpp"
#include "statistics_db/streaks.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "statistics_db_support.hpp"
#include "writing_rhythm/types.hpp"

namespace {

using namespace statistics_db_test;
using statistics_db::ActivityChunk;
using statistics_db::writing_chunks::load_chunks;
using statistics_db::writing_chunks::save_chunk;
using statistics_db::writing_chunks::StoredCopies;
using writing_rhythm::to_json;

// The default of 10 keys is the 10 seen in the day rows below. writing_sum is 2.5 whatever the key
// count, so two chunks added together show 5.0.
ActivityChunk chunk_at(std::int64_t start, std::int32_t keys = 10, double flow_ms = 0.0) {
    auto chunk = ActivityChunk::starting_at(start);
    chunk.key_count = keys;
    chunk.flow_ms = flow_ms;
    chunk.writing_sum = 2.5;
    chunk.writing_count = keys;
    return chunk;
}

runtime::ManualClock clock_at(std::int64_t ms) {
    return runtime::ManualClock(runtime::Clock::TimePoint(std::chrono::milliseconds(ms)));
}

// The zone is pinned while the fixture is constructed, before SetUp opens the database. Tokyo has
// no clock changes, so days here have 24 hours unless a test pins another zone over it.
struct WritingChunks : StatisticsDb {
    ZonePin zone{"Asia/Tokyo"};
    // Joins total time, keys, longest run and flow time into one string. The project is not part
    // of the filter and just the first row is returned, so a test using this must keep to one
    // project per date.
    std::string day_row(const std::string& date) const {
        auto found = rows(
            "SELECT total_writing_ms || ' ' || key_count || ' ' || max_continuous_ms || ' ' || flow_ms "
            "FROM daily_activity_stats WHERE date = '" +
            date + "'");
        return found.empty() ? "none" : found.front();
    }
    // Takes the first row of the table without naming a project, so it is meaningful only while a
    // single project has been stored.
    std::string streak_row() const {
        auto found = rows("SELECT current_streak || ' ' || longest_streak FROM project_achievement_stats");
        return found.empty() ? "none" : found.front();
    }
};

TEST_F(WritingChunks, TheFirstStoreOfANewProjectMakesEveryRow) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    ASSERT_TRUE(save_chunk(pool(), PROJECT, chunk_at(local_ms(2024, 6, 15, 10, 0), 12, 300.0), now));
    // The hyphenated key comes back as 32 hex digits, which means it is stored as 16 bytes and not
    // as text. created_at is the clock's 12:00, not the chunk's 10:00.
    EXPECT_EQ(rows("SELECT name || ' ' || hex(uuid) || ' ' || created_at FROM projects"),
              std::vector<std::string>{"Project 0F8FAD5BD9CB469FA16570867728950E " +
                                       std::to_string(local_ms(2024, 6, 15, 12, 0))});
    EXPECT_EQ(rows("SELECT chunk_start || ' ' || key_count FROM writing_chunks"),
              std::vector<std::string>{std::to_string(local_ms(2024, 6, 15, 10, 0)) + " 12"});
    // quote() turns a NULL into the word NULL; without it, joining with || would make the whole
    // result NULL.
    EXPECT_EQ(rows("SELECT quote(node_id) || ' ' || quote(paragraph_id) FROM writing_chunk_contexts"),
              std::vector<std::string>{"NULL NULL"});
    EXPECT_EQ(rows("SELECT model_version || ' ' || flow_ms FROM writing_chunk_states"),
              std::vector<std::string>{"o1_v1 300.0"});
    EXPECT_EQ(day_row("2024-06-15"), "60000 12 60000 300.0");
    EXPECT_EQ(streak_row(), "1 1");
}

TEST_F(WritingChunks, LaterCopiesOfAChunkAddOnlyWhatCameSinceTheCopyStoredBefore) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    auto start = local_ms(2024, 6, 15, 10, 0);
    const auto copy12 = chunk_at(start, 12, 100.0), copy30 = chunk_at(start, 30, 400.0);
    struct Store {
        ActivityChunk copy;
        std::optional<ActivityChunk> stored_before;
        std::string day_after;
        std::string chunk_after;
    };
    // The stores run in this order on one database, so each row starts from what the one before
    // left. The third passes copy12 as already stored, so 30 - 12 = 18 keys and 400.0 - 100.0 =
    // 300.0 ms of flow are added, while the total stays at one minute.
    const std::vector<Store> stores = {
        {copy12, std::nullopt, "60000 12 60000 100.0", "12"},
        {copy12, copy12, "60000 12 60000 100.0", "12"},                    // unchanged: adds nothing
        {copy30, copy12, "60000 30 60000 400.0", "30"},                    // 12 -> 30 adds 18 keys
        {chunk_at(start, 5, 50.0), copy30, "60000 30 60000 400.0", "30"},  // an older copy: the minute is kept
    };
    for (const auto& store : stores) {
        ASSERT_TRUE(save_chunk(pool(), PROJECT, store.copy, now,
                               store.stored_before ? StoredCopies{{0, *store.stored_before}} : StoredCopies{}));
        EXPECT_EQ(day_row("2024-06-15"), store.day_after) << store.copy.key_count;
        EXPECT_EQ(rows("SELECT '' || key_count FROM writing_chunks"), std::vector<std::string>{store.chunk_after});
    }
    // Four stores of the same minute must keep updating one state row, not add a row each.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM writing_chunk_states"), 1);
}

// The file holds less than the copy stored into it says (an older copy of the file put back, a
// log lost): the minute is brought up to the chunk's count, or stored in full when it is gone.
TEST_F(WritingChunks, AStoredCopyCountsOnlyWhileTheMinuteStillHoldsIt) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    auto start = local_ms(2024, 6, 15, 10, 0);
    const auto copy12 = chunk_at(start, 12, 100.0), copy30 = chunk_at(start, 30, 400.0);
    struct Case {
        const char* name;
        bool minute_gone;  // else it holds copy12 only
        std::optional<ActivityChunk> stored_before;
    };
    // In the first case the caller names copy30 as stored but the minute holds 12 keys; trusting
    // the copy would add nothing and leave 12. In the second, subtracting copy12 from a missing
    // minute would leave 18 instead of 30.
    const Case cases[] = {
        {"the minute holds fewer keys than stored", false, copy30},
        {"the minute is gone", true, copy12},
    };
    for (const auto& c : cases) {
        // State rows carry the id of their chunk, so they go before the chunks. The day totals are
        // not cleared and carry over between cases, which is why the check below reads only the
        // chunk and state tables.
        ASSERT_TRUE(pool().execute("DELETE FROM writing_chunk_states"));
        ASSERT_TRUE(pool().execute("DELETE FROM writing_chunk_contexts"));
        ASSERT_TRUE(pool().execute("DELETE FROM writing_chunks"));
        if (!c.minute_gone) {
            ASSERT_TRUE(save_chunk(pool(), PROJECT, copy12, now));
        }
        ASSERT_TRUE(save_chunk(pool(), PROJECT, copy30, now, StoredCopies{{0, *c.stored_before}}));
        EXPECT_EQ(rows("SELECT c.key_count || ' ' || s.flow_ms FROM writing_chunks c "
                       "JOIN writing_chunk_states s ON s.chunk_id = c.id"),
                  std::vector<std::string>{"30 400.0"})
            << c.name;
    }
}

// The clock set back onto a stored minute: the keys typed into it again add to what it holds.
TEST_F(WritingChunks, AMinuteTypedTwiceKeepsBoth) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    auto start = local_ms(2024, 6, 15, 10, 0);
    auto first = chunk_at(start, 12, 300.0), second = chunk_at(start, 5, 100.0);
    first.writing_min = 0.5;
    first.writing_max = 2.0;
    second.writing_min = 0.25;
    second.writing_max = 1.0;
    second.unfocused_sum = 3.0;
    second.unfocused_count = 2;
    second.stress_ms = 200.0;
    ASSERT_TRUE(save_chunk(pool(), PROJECT, first, now));
    // No stored copy is passed, so this counts as new typing and not as a later copy of the first.
    // Keys become 12 + 5 = 17, the minimum is the lower of 0.5 and 0.25, the maximum the higher of
    // 2.0 and 1.0, and flow is 300.0 + 100.0 = 400.0.
    ASSERT_TRUE(save_chunk(pool(), PROJECT, second, now));
    EXPECT_EQ(rows("SELECT key_count || ' ' || writing_sum || ' ' || writing_count || ' ' || unfocused_sum || ' ' || "
                   "unfocused_count || ' ' || writing_min || ' ' || writing_max FROM writing_chunks"),
              std::vector<std::string>{"17 5.0 17 3.0 2 0.25 2.0"});
    EXPECT_EQ(rows("SELECT flow_ms || ' ' || stress_ms FROM writing_chunk_states"),
              std::vector<std::string>{"400.0 200.0"});
    EXPECT_EQ(day_row("2024-06-15"), "60000 17 60000 400.0");  // still one minute of writing
}

TEST_F(WritingChunks, TheDaysLongestRunJoinsChunksAtMostFiveMinutesApart) {
    struct Case {
        std::vector<std::pair<int, int>> times;  // local hour and minute on 2024-06-15
        std::int64_t run_ms;
    };
    // The gap runs from the end of one minute to the start of the next: 10:00 ends at 10:01, so
    // 10:06 is five minutes away and joins, while 10:07 is six and does not. A run adds up the
    // written minutes without the gaps, so 10:00 and 10:06 give 120000. In the third case 10:20,
    // 10:25 and 10:26 form the longest run, 180000.
    const std::vector<Case> cases = {
        {{{10, 0}, {10, 6}, {10, 20}}, 120000},
        {{{10, 0}, {10, 7}}, 60000},
        {{{10, 20}, {10, 0}, {10, 6}, {10, 25}, {10, 26}}, 180000},  // stored out of order
        {{{23, 59}}, 60000},
    };
    auto now = clock_at(local_ms(2024, 6, 16, 9, 0));
    int project = 0;
    for (const auto& c : cases) {
        // A project of its own for each case keeps the chunks of earlier cases, which fall on the
        // same day, out of its runs.
        std::string id = "project-" + std::to_string(project++);
        for (auto [hour, minute] : c.times)
            ASSERT_TRUE(save_chunk(pool(), id, chunk_at(local_ms(2024, 6, 15, hour, minute)), now));
        // These ids are not UUIDs and are stored as the bytes of their text, hence the cast to
        // BLOB. The join picks this case's project, since the projects share the date.
        auto found = rows(
            "SELECT d.max_continuous_ms || ' ' || d.date FROM daily_activity_stats d JOIN projects p ON "
            "p.id = d.project_id WHERE p.uuid = CAST('" +
            id + "' AS BLOB)");
        EXPECT_EQ(found, std::vector<std::string>{std::to_string(c.run_ms) + " 2024-06-15"}) << id;
    }
}

TEST_F(WritingChunks, TheRunWindowIsTwentyFourHoursFromLocalMidnightOnClockChangeDays) {
    // Pinned over the fixture's Tokyo and before the first local_ms call, so the times below are
    // New York times; leaving the test restores Tokyo.
    ZonePin new_york{"America/New_York"};
    auto now = clock_at(local_ms(2024, 11, 5, 9, 0));
    // 2024-03-10 has 23 hours: its window reaches 01:00 of the next day.
    ASSERT_TRUE(save_chunk(pool(), "spring", chunk_at(local_ms(2024, 3, 10, 23, 58)), now));
    // This chunk belongs to 2024-03-11 and updates that day's row, so the run of 2024-03-10 is not
    // yet joined with it.
    ASSERT_TRUE(save_chunk(pool(), "spring", chunk_at(local_ms(2024, 3, 11, 0, 2)), now));
    EXPECT_EQ(day_row("2024-03-11"), "60000 10 60000 0.0");
    // Stored again, as a later copy of itself: the run is counted anew with the next day's chunk.
    const auto late = chunk_at(local_ms(2024, 3, 10, 23, 58));
    // Naming the chunk as its own stored copy adds no keys or time, but the run is recomputed:
    // 23:58 ends at 23:59, 00:02 is three minutes later and inside the window, so the run becomes
    // 120000 while the total stays 60000.
    ASSERT_TRUE(save_chunk(pool(), "spring", late, now, {{0, late}}));
    EXPECT_EQ(day_row("2024-03-10"), "60000 10 120000 0.0");
    // 2024-11-03 has 25 hours: a chunk of its 25th hour lies outside the window.
    ASSERT_TRUE(save_chunk(pool(), "autumn", chunk_at(local_ms(2024, 11, 3, 23, 30)), now));
    // The window from midnight ends at 23:00 on this day, so the 23:30 chunk counts for the total
    // and the keys but leaves a run of 0.
    EXPECT_EQ(day_row("2024-11-03"), "60000 10 0 0.0");
}

TEST_F(WritingChunks, AMidnightThatDoesNotExistOrHappensTwiceGivesNoRun) {
    ZonePin havana{"America/Havana"};
    auto now = clock_at(local_ms(2024, 11, 5, 9, 0));
    ASSERT_TRUE(save_chunk(pool(), PROJECT, chunk_at(local_ms(2024, 3, 10, 10, 0)), now));  // 00:00 skipped
    ASSERT_TRUE(save_chunk(pool(), PROJECT, chunk_at(local_ms(2024, 11, 3, 10, 0)), now));  // 00:00 twice
    ASSERT_TRUE(save_chunk(pool(), PROJECT, chunk_at(local_ms(2024, 11, 4, 10, 0)), now));
    // Without a single local midnight there is no start for the run window, so the run is 0, while
    // total and keys are still counted. The following day, with an ordinary midnight, gets its run
    // of 60000.
    EXPECT_EQ(day_row("2024-03-10"), "60000 10 0 0.0");
    EXPECT_EQ(day_row("2024-11-03"), "60000 10 0 0.0");
    EXPECT_EQ(day_row("2024-11-04"), "60000 10 60000 0.0");
}

TEST_F(WritingChunks, LoadingReadsTheStoredColumnsBackWithinBothBounds) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    std::vector<std::int64_t> starts = {local_ms(2024, 6, 15, 10, 0), local_ms(2024, 6, 15, 10, 1),
                                        local_ms(2024, 6, 15, 10, 2)};
    for (auto start : starts) {
        auto chunk = chunk_at(start, 7, 100.0);
        chunk.unfocused_min = 0.5;
        chunk.unfocused_max = 3.0;
        chunk.writing_min = 0.25;
        chunk.writing_max = 4.0;
        chunk.last_active_at = start + 59000;
        ASSERT_TRUE(save_chunk(pool(), PROJECT, chunk, now));
    }
    // Shares a minute with the first project; if loading ignored the project, the count below
    // would be 4 instead of 3.
    ASSERT_TRUE(save_chunk(pool(), "another", chunk_at(starts[1]), now));
    auto loaded = load_chunks(pool(), PROJECT, starts[0], starts[2]);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 3u);
    // Built without unfocused_min, unfocused_max and last_active_at, although the chunks were
    // stored with values for them: loading gives these fields back as in a fresh chunk.
    auto expected = chunk_at(starts[0], 7, 100.0);
    expected.writing_min = 0.25;
    expected.writing_max = 4.0;
    EXPECT_EQ(loaded->front(), expected);
    EXPECT_EQ(loaded->front().unfocused_min, std::numeric_limits<double>::max());
    EXPECT_EQ(loaded->back().chunk_start, starts[2]);

    struct Window {
        std::string project;
        std::int64_t start, end;
        std::size_t count;
    };
    const std::int64_t min = std::numeric_limits<std::int64_t>::min(), max = std::numeric_limits<std::int64_t>::max();
    // Both bounds are inclusive, so a window with equal ends finds one chunk. A reversed window,
    // or a project never stored, gives an empty result and not an error.
    const std::vector<Window> windows = {
        {PROJECT, starts[1], starts[1], 1}, {PROJECT, starts[2], starts[0], 0}, {PROJECT, min, max, 3},
        {"never stored", min, max, 0},      {"another", min, max, 1},
    };
    for (const auto& w : windows) {
        auto found = load_chunks(pool(), w.project, w.start, w.end);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size(), w.count) << w.project << " " << w.start << " " << w.end;
    }
}

TEST_F(WritingChunks, AStoreThatFailsLeavesNothingBehind) {
    auto now = clock_at(local_ms(2024, 6, 15, 12, 0));
    // RAISE(ABORT) undoes just the statement that hit it, so rows written earlier in the same
    // store have to be taken back by the store's own rollback.
    ASSERT_TRUE(pool().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON daily_activity_stats BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto stored = save_chunk(pool(), PROJECT, chunk_at(local_ms(2024, 6, 15, 10, 0)), now);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "refused");
    // A chunk start outside the years 0000-9999 is refused, nothing stays.
    ASSERT_TRUE(pool().execute("DROP TRIGGER refuse"));
    // One start lies far beyond year 9999, the other about a year before year 0000. The trigger is
    // gone by now, so the refusal must come from the check of the start itself.
    for (std::int64_t start : {std::numeric_limits<std::int64_t>::max(), std::int64_t{-62198841600000}}) {
        stored = save_chunk(pool(), PROJECT, chunk_at(start), now);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(),
                  "Chunk start " + std::to_string(start) + " lies outside the local calendar years 0000 to 9999");
    }
    // Counts cannot be negative, so a sum of 0 shows that each of the four tables is empty after
    // all three failed stores.
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM writing_chunks) + "
                     "(SELECT COUNT(*) FROM daily_activity_stats) + (SELECT COUNT(*) FROM project_achievement_stats)"),
              0);
}

// One chunk per day for `days` days ending on `last` (a local date at noon).
void write_daily_run(const statistics_db::Pool& pool, const std::string& project, std::int64_t last_noon, int days,
                     const runtime::Clock& clock) {
    // Stores the oldest day first. The 64-bit factor is needed: 149 days are 12873600000 ms, more
    // than a 32-bit int holds. Steps of 24 hours stay at noon only in a zone without clock
    // changes. A failed assertion ends this helper, not the test that called it.
    for (int i = days - 1; i >= 0; --i)
        ASSERT_TRUE(save_chunk(pool, project, chunk_at(last_noon - std::int64_t{i} * 86400000), clock));
}

TEST_F(WritingChunks, AStoreCountsALongCurrentRunInFullAndNeverLowersTheLongest) {
    auto today_noon = local_ms(2024, 6, 15, 12, 0);
    auto now = clock_at(today_noon + 3600000);
    // The run goes from 2024-01-18 to 2024-06-15, and the clock stands at 13:00 on its last day,
    // so it is both the current and the longest streak.
    write_daily_run(pool(), PROJECT, today_noon, 150, now);
    EXPECT_EQ(streak_row(), "150 150");

    // A 150-day run that ended ten days ago, then one day of writing today.
    write_daily_run(pool(), "older", today_noon - 10 * std::int64_t{86400000}, 150, now);
    auto recalculated = statistics_db::streaks::recalculate(pool(), "older", now);
    ASSERT_TRUE(recalculated);
    EXPECT_EQ(recalculated->longest_streak, 150);
    // The older run ended on 2024-06-05, so today's chunk starts a new current streak of 1, and
    // the store must keep the 150 found before. From here two projects have rows, so the result is
    // read by project.
    ASSERT_TRUE(save_chunk(pool(), "older", chunk_at(today_noon), now));
    auto summary = statistics_db::streaks::summary(pool(), "older");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->current_streak, 1);
    EXPECT_EQ(summary->longest_streak, 150);
}

TEST(ActivityChunkJson, AFreshChunkListsTheSeventeenFieldsInOrder) {
    // The exact text pins field order and number format. The minimum fields start at the largest
    // double, so that a first real value is always lower or equal, and last_active_at starts equal
    // to chunk_start.
    EXPECT_EQ(to_json(ActivityChunk::starting_at(1718420400000)).dump(),
              "{\"chunk_start\":1718420400000,\"key_count\":0,\"last_active_at\":1718420400000,\"writing_sum\":0.0,"
              "\"writing_sum_sq\":0.0,\"writing_min\":1.7976931348623157e+308,\"writing_max\":0.0,"
              "\"writing_count\":0,\"unfocused_sum\":0.0,\"unfocused_sum_sq\":0.0,"
              "\"unfocused_min\":1.7976931348623157e+308,\"unfocused_max\":0.0,\"unfocused_count\":0,"
              "\"flow_ms\":0.0,\"stress_ms\":0.0,\"thinking_ms\":0.0,\"normal_ms\":0.0}");
    auto odd = ActivityChunk::starting_at(0);
    // JSON has no form for infinity, so the field is written as null.
    odd.flow_ms = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(to_json(odd)["flow_ms"].is_null());
}

}  // namespace
