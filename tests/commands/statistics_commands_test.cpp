// The statistics and streak commands through the dispatcher, on a real "statistics.db" in
// the backend's data folder, with their exact JSON answers.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "statistics_db/schema.hpp"
#include "statistics_db/stats.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "support/app_backend.hpp"
#include "support/local_time.hpp"
#include "support/ov_ipc.hpp"
#include "support/temp_dir.hpp"
#include "writing_rhythm/manager.hpp"

namespace {

using json::Value;
using test_support::local_ms;
using ::writing_rhythm::ActivityChunk;
using ::writing_rhythm::WritingRhythmManager;

// A is a UUID and B is not, so the tests cover both kinds of project key. B is found in the table
// by the bytes of its text.
const char* const A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const B = "project-b";

// Gives each test its own backend with an empty database. The tests put rows in through store(),
// the statistics_db functions or plain SQL, and read them back through the commands, so what they
// check is the JSON a caller gets.
struct StatisticsCommands : ::testing::Test {
    StatisticsCommands() {
        // Tokyo is nine hours ahead of UTC and has no daylight saving time, so a local day is
        // exactly 86400000 ms and the expected hours do not depend on the machine. The members
        // below are built before this body runs, but the calls made by the tests come after it.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
    // Takes the variable away again, so that later tests in this process do not run in the Tokyo
    // zone.
    ~StatisticsCommands() override {
        unsetenv("TZ");
        tzset();
    }
    // Set up like the application: the managed manager has opened "statistics.db".
    std::unique_ptr<test_support::Backend> backend = std::make_unique<test_support::Backend>();
    // Read from the backend, so it has to be declared after it.
    std::shared_ptr<WritingRhythmManager> manager = backend->app->try_state<WritingRhythmManager>();
    // The result of db_pool() is dereferenced without a check: the helper may be used only where
    // the database was opened at start-up.
    statistics_db::Pool pool() const { return *manager->db_pool(); }
    // The compact answer, or the error text.
    std::string call(const std::string& command, Value args) {
        // The prefix "error: " lets a test compare answers and failures as plain strings. The
        // value of a failed reply has to be a string, or get() throws.
        auto reply = backend->app->call(command, std::move(args));
        return reply.ok ? reply.value.dump() : "error: " + reply.value.get<std::string>();
    }
    // Saves one chunk directly, without going through the recording of key presses. The four times
    // are in milliseconds, while the statistics answer in seconds. The ASSERT leaves just this
    // helper, so a test goes on after a failed save and fails at its comparisons.
    void store(const char* project, std::int64_t start, int keys, double flow, double stress, double thinking,
               double normal) {
        auto chunk = ActivityChunk::starting_at(start);
        chunk.key_count = keys;
        chunk.flow_ms = flow;
        chunk.stress_ms = stress;
        chunk.thinking_ms = thinking;
        chunk.normal_ms = normal;
        ASSERT_TRUE(statistics_db::writing_chunks::save_chunk(pool(), project, chunk));
    }
};

TEST_F(StatisticsCommands, TheSeriesSumEveryProjectPerLocalDayHourAndMinute) {
    // Two projects share the minute 10:00, one chunk has only thinking time, and one lies in
    // another hour. This makes it visible whether a figure adds up projects, minutes or hours.
    store(A, local_ms(2024, 6, 15, 10, 0), 12, 300, 100, 0, 0);
    store(A, local_ms(2024, 6, 15, 10, 1), 5, 0, 0, 200, 0);
    store(A, local_ms(2024, 6, 15, 11, 30), 3, 500, 0, 0, 0);
    store(B, local_ms(2024, 6, 15, 10, 0), 7, 0, 0, 0, 1000);
    // A chunk without its state row still counts its keys and minutes.
    ASSERT_TRUE(pool().execute(
        "DELETE FROM writing_chunk_states WHERE chunk_id = (SELECT id FROM writing_chunks ORDER BY id LIMIT 2, 1)"));
    auto day = local_ms(2024, 6, 15, 0, 0);

    // Hour 10 adds both projects: 12 + 5 + 7 = 24 keys. It has three work minutes because 10:00
    // counts once for each project. Hour 11 keeps its 3 keys and its minute, but its 500 ms of
    // flow are gone with the state row.
    EXPECT_EQ(call("get_wr_hourly_stats", {{"projectId", ""}, {"dayStartMs", day}}),
              R"([{"hour":10,"key_count":24,"work_minutes":3,"flow_seconds":0.3,"stress_seconds":0.1,)"
              R"("thinking_seconds":0.2,"normal_seconds":1.0},{"hour":11,"key_count":3,"work_minutes":1,)"
              R"("flow_seconds":0.0,"stress_seconds":0.0,"thinking_seconds":0.0,"normal_seconds":0.0}])");
    // The project id "x" was never stored and the sums still cover both projects, so this command
    // does not filter by project. Minute 0 has 12 + 7 = 19 keys.
    EXPECT_EQ(call("get_wr_minute_stats", {{"projectId", "x"}, {"hourStartMs", local_ms(2024, 6, 15, 10, 0)}}),
              R"([{"minute":0,"key_count":19,"flow_seconds":0.3,"stress_seconds":0.1,"thinking_seconds":0.0,)"
              R"("normal_seconds":1.0},{"minute":1,"key_count":5,"flow_seconds":0.0,"stress_seconds":0.0,)"
              R"("thinking_seconds":0.2,"normal_seconds":0.0}])");
    // The end is the last millisecond of the local day. Flow is 0.8 s, the 300 ms and the 500 ms
    // together, although the state row of the 11:30 chunk was deleted: the daily figures do not
    // rest on that row.
    EXPECT_EQ(call("get_wr_daily_stats", {{"projectId", A}, {"fromMs", day}, {"toMs", day + 86399999}}),
              R"([{"date":"2024-06-15","key_count":27,"work_minutes":4,"flow_seconds":0.8,"stress_seconds":0.1,)"
              R"("thinking_seconds":0.2,"normal_seconds":1.0}])");

    struct Empty {
        const char* command;
        Value args;
    };
    // These limits test the arithmetic: a day added to max - 1000, or an hour added to max, does
    // not fit into 64 bits.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // A range that ends before it begins, a day without chunks, and limits that the database
    // cannot turn into a date. The range from min to max contains the stored day and is still
    // answered with an empty list, not with an error.
    const Empty empties[] = {
        {"get_wr_daily_stats", {{"projectId", A}, {"fromMs", day + 86400000}, {"toMs", day}}},
        {"get_wr_hourly_stats", {{"projectId", A}, {"dayStartMs", day + 86400000}}},
        {"get_wr_daily_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}}},
        {"get_wr_hourly_stats", {{"projectId", A}, {"dayStartMs", max - 1000}}},
        {"get_wr_minute_stats", {{"projectId", A}, {"hourStartMs", max}}},
    };
    for (const auto& e : empties) EXPECT_EQ(call(e.command, e.args), "[]") << e.command << e.args.dump();
}

TEST_F(StatisticsCommands, SessionsOpenWithIncreasingIdsAndCloseByAddingFocus) {
    EXPECT_EQ(call("open_wr_session", {{"projectId", A}, {"startTs", 1000}}), "1");
    // The same UUID as A in capital letters. The query below shows project row 1 for both
    // sessions, so the spelling does not create a second project.
    EXPECT_EQ(call("open_wr_session", {{"projectId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"startTs", 2000}}), "2");
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", 5000}, {"focusSecs", 30}}), "null");
    // Closing a session again is allowed: the end is replaced by 6000 and the focus is added, 30 +
    // (-10) = 20.
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", 6000}, {"focusSecs", -10}}), "null");
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 2}, {"endTs", 4000}, {"focusSecs", 0}}), "null");
    // Closing an id that does not exist changes nothing and is not an error.
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 99}, {"endTs", 4000}, {"focusSecs", 0}}), "null");
    // 2147483648 is one more than a signed 32-bit integer holds. The call is refused while its
    // arguments are read, so the end time 1 never reaches the row, which still has 6000 below.
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", 1}, {"focusSecs", 2147483648LL}})
                  .rfind("error: invalid args `focusSecs` for command `close_wr_session`", 0),
              0u);
    auto connection = pool().acquire();
    auto stmt = connection->prepare(
        "SELECT group_concat(project_id || ':' || session_end || ':' || focus_seconds, ' ') FROM app_sessions");
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(*stmt->read_text(0), "1:6000:20 1:4000:0");
    // Uptime is the length of the sessions, (6000 - 1000) + (4000 - 2000) = 7000 ms; the focus
    // seconds play no part in it.
    EXPECT_EQ(call("get_wr_aggregate_stats", {{"projectId", ""}}),
              R"({"today_writing_ms":0,"total_uptime_ms":7000,"longest_continuous_writing_ms":0})");
}

TEST_F(StatisticsCommands, TheAggregateCountsTodayAndOpenSessionsUpToNow) {
    auto now = runtime::system_clock().now_millis();
    // Integer division drops the seconds, so both chunks begin on the full minute: 125000 would
    // become 120000.
    auto minute = now / 60000 * 60000;
    store(A, minute, 4, 0, 0, 0, 0);
    store(B, minute, 4, 0, 0, 0, 0);
    // The export is there to show that it adds nothing to the times below.
    ASSERT_TRUE(statistics_db::stats::record_export(pool(), "plan", A, "manual", now));
    ASSERT_EQ(call("open_wr_session", {{"projectId", B}, {"startTs", now - 90000}}), "1");
    auto reply = backend->app->call("get_wr_aggregate_stats", {{"projectId", A}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The two projects were active in the same minute. Today's time counts it for each of them, 2
    // * 60000 ms, while the longest stretch counts it once.
    EXPECT_EQ(reply.value["today_writing_ms"], 120000);
    EXPECT_EQ(reply.value["longest_continuous_writing_ms"], 60000);
    auto uptime = reply.value["total_uptime_ms"].get<std::int64_t>();
    // The session has no end, so its length runs up to the moment of the call: at least the 90
    // seconds it was set back. The extra minute in the upper limit leaves room for a slow machine.
    EXPECT_GE(uptime, 90000);
    EXPECT_LT(uptime, 90000 + 60000);
}

TEST_F(StatisticsCommands, RhythmStatesComeRawOrAveragedPerLocalBucket) {
    // Makes the project's row with id 1, which the INSERT below refers to by number.
    ASSERT_EQ(call("open_wr_session", {{"projectId", A}, {"startTs", 0}}), "1");
    // The first two times share an hour and a day. The third is at the same time of day on the
    // next day, so hourly and daily grouping give different results.
    auto t1 = local_ms(2024, 6, 15, 9, 10), t2 = local_ms(2024, 6, 15, 9, 40), t3 = local_ms(2024, 6, 16, 9, 10);
    auto connection = pool().acquire();
    auto insert = connection->prepare(
        "INSERT INTO writing_o1_states VALUES (1, ?, 'Zone', 5, 1.0, 0.5, 0.25), (1, ?, 'Fatigue', 3, 3.0, 1.5, "
        "0.75), (1, ?, 'Idle', 0, 2.0, 0.0, 0.0)");
    insert->bind_i64(1, t1).bind_i64(2, t2).bind_i64(3, t3);
    ASSERT_TRUE(insert->run());

    // Builds the expected JSON for one point. The project id is "global" in each answer, whatever
    // project the caller names.
    auto point = [](std::int64_t ts, const char* state, int minutes, const char* indexes) {
        return "{\"project_id\":\"global\",\"timestamp\":" + std::to_string(ts) + ",\"o1_state\":\"" + state +
               "\",\"active_minutes\":" + std::to_string(minutes) + "," + indexes + "}";
    };
    const std::string raw =
        "[" + point(t1, "Zone", 5, R"("flow_depth_index":1.0,"thinking_index":0.5,"stress_index":0.25)") + "," +
        point(t2, "Fatigue", 3, R"("flow_depth_index":3.0,"thinking_index":1.5,"stress_index":0.75)") + "," +
        point(t3, "Idle", 0, R"("flow_depth_index":2.0,"thinking_index":0.0,"stress_index":0.0)") + "]";
    struct Case {
        Value step;
        std::string answer;
    };
    // With no step, or one that is not known, the rows come back unchanged; "Hour" shows that the
    // names are case-sensitive. "hour" groups by the hour of the day, so the row of the 16th joins
    // the two of the 15th: flow is (1 + 3 + 2) / 3 = 2 and thinking (0.5 + 1.5 + 0) / 3. "day"
    // separates them. An averaged point carries the first time of its group with the fixed values
    // "Zone" and 1: the last row was stored as Idle with 0 minutes.
    const Case cases[] = {
        {nullptr, raw},
        {"Hour", raw},
        {"week", raw},
        {"hour",
         "[" +
             point(t1, "Zone", 1,
                   R"("flow_depth_index":2.0,"thinking_index":0.6666666666666666,"stress_index":0.3333333333333333)") +
             "]"},
        {"day", "[" + point(t1, "Zone", 1, R"("flow_depth_index":2.0,"thinking_index":1.0,"stress_index":0.5)") + "," +
                    point(t3, "Zone", 1, R"("flow_depth_index":2.0,"thinking_index":0.0,"stress_index":0.0)") + "]"},
        {"month",
         "[" +
             point(t1, "Zone", 1,
                   R"("flow_depth_index":2.0,"thinking_index":0.6666666666666666,"stress_index":0.3333333333333333)") +
             "]"},
    };
    for (const auto& c : cases) {
        Value args = {{"projectId", "anything"}, {"fromMs", t1}, {"toMs", t3}, {"step", c.step}};
        EXPECT_EQ(call("get_wr_o1_stats", args), c.answer) << c.step.dump();
    }
    // Leaving the step out gives the same answer as null.
    EXPECT_EQ(call("get_wr_o1_stats", {{"projectId", A}, {"fromMs", t1}, {"toMs", t3}}), raw);
    // An unknown name falls back to the raw rows, but a value that is not a string is refused.
    EXPECT_EQ(call("get_wr_o1_stats", {{"projectId", A}, {"fromMs", t1}, {"toMs", t3}, {"step", 3}})
                  .rfind("error: invalid args `step` for command `get_wr_o1_stats`", 0),
              0u);
}

TEST_F(StatisticsCommands, ExportsAreCountedPerProjectByPlanAndTrigger) {
    using statistics_db::stats::record_export;
    // Five exports over two plans and two projects. "p1" is used by both projects, which separates
    // the count per project from the last success per plan.
    ASSERT_TRUE(record_export(pool(), "p1", A, "manual", 1000));
    ASSERT_TRUE(record_export(pool(), "p1", A, "on_save", 2000));
    ASSERT_TRUE(record_export(pool(), "p2", A, "on_exit", 3000));
    ASSERT_TRUE(record_export(pool(), "p2", A, "scheduled", 4000));
    ASSERT_TRUE(record_export(pool(), "p1", B, "manual", 2500));
    // Both limits belong to the range, as the exports at 1000 and at 4000 are counted. The total
    // is 4 but the three trigger counts add up to 3, because "scheduled" has no counter of its
    // own. The export of B at 2500 is left out.
    EXPECT_EQ(call("get_wr_export_stats", {{"projectId", A}, {"fromMs", 1000}, {"toMs", 4000}}),
              R"({"total_count":4,"plan_count":2,"trigger_manual_count":1,"trigger_on_save_count":1,)"
              R"("trigger_on_exit_count":1})");
    // Moving the limits to 1001 and 3000 drops the first and the last export and keeps the one
    // exactly at 3000.
    EXPECT_EQ(call("get_wr_export_stats", {{"projectId", A}, {"fromMs", 1001}, {"toMs", 3000}}),
              R"({"total_count":2,"plan_count":2,"trigger_manual_count":0,"trigger_on_save_count":1,)"
              R"("trigger_on_exit_count":1})");
    // A project without a row is answered with zeros, not with an error.
    EXPECT_EQ(call("get_wr_export_stats", {{"projectId", "never"}, {"fromMs", 0}, {"toMs", 9000}}),
              R"({"total_count":0,"plan_count":0,"trigger_manual_count":0,"trigger_on_save_count":0,)"
              R"("trigger_on_exit_count":0})");
    // The last success belongs to the plan in any project: B's export at 2500 is later than A's at
    // 2000.
    EXPECT_EQ(*statistics_db::stats::last_export_success(pool(), "p1"), 2500);
    // A plan that never ran is a successful answer without a value, which callers must tell apart
    // from a failed query.
    EXPECT_EQ(*statistics_db::stats::last_export_success(pool(), "p3"), std::nullopt);
    // The first export of a project makes its row at the success time.
    auto connection = pool().acquire();
    // B is not a UUID, so the row is looked up by the bytes of its text.
    auto stmt = connection->prepare("SELECT name || ' ' || created_at FROM projects WHERE uuid = CAST(? AS BLOB)");
    stmt->bind_text(1, B);
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(*stmt->read_text(0), "Project 2500");
}

TEST_F(StatisticsCommands, StreaksAreRecalculatedOverAllDaysAndReadBack) {
    // Before the project has a row, reading answers zeros while recalculating is refused.
    EXPECT_EQ(call("get_wr_achievements_summary", {{"projectId", A}}),
              R"({"current_streak":0,"longest_streak":0,"last_updated_at":0})");
    EXPECT_EQ(call("recalculate_achievements", {{"projectId", A}}), "error: Project not found");
    // 2024 is a leap year, so 28 February, 29 February and 1 March are three days in a row. A
    // calculation that missed the 29th would find no streak of 3.
    store(A, local_ms(2024, 2, 28, 10, 0), 1, 0, 0, 0, 0);
    store(A, local_ms(2024, 2, 29, 10, 0), 1, 0, 0, 0, 0);
    store(A, local_ms(2024, 3, 1, 10, 0), 1, 0, 0, 0, 0);
    auto reply = backend->app->call("recalculate_achievements", {{"projectId", A}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The current streak is 0 because these days are long past. The time of the update differs
    // from run to run, so only the text before it is compared.
    EXPECT_EQ(reply.value.dump().rfind(R"({"current_streak":0,"longest_streak":3,"last_updated_at":)", 0), 0u);
    // Reading back must give the same text, including that time, which shows that the result was
    // stored.
    EXPECT_EQ(call("get_wr_achievements_summary", {{"projectId", A}}), reply.value.dump());
}

TEST_F(StatisticsCommands, SessionAndExportTimesTheDatabaseCannotDateAreRefused) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t year_10000 = 253402300800000;  // 10000-01-01 09:00 in Tokyo
    // Commands and library calls refuse such times with the same sentence; only the name of the
    // time differs.
    const auto outside = [](const char* what, std::int64_t ms) {
        return "error: " + std::string(what) + " " + std::to_string(ms) +
               " lies outside the local calendar years 0000 to 9999";
    };
    for (std::int64_t bad : {min, max, year_10000}) {
        EXPECT_EQ(call("open_wr_session", {{"projectId", A}, {"startTs", bad}}), outside("Session start", bad));
        // The library function is called directly here, so its error lacks the "error: " that
        // call() adds, and the comparison puts it in front.
        auto recorded = statistics_db::stats::record_export(pool(), "plan", A, "manual", bad);
        ASSERT_FALSE(recorded);
        EXPECT_EQ("error: " + recorded.error(), outside("Export time", bad));
    }
    // Refused before anything was written: not even the project row.
    EXPECT_EQ(call("get_wr_aggregate_stats", {{"projectId", A}}),
              R"({"today_writing_ms":0,"total_uptime_ms":0,"longest_continuous_writing_ms":0})");
    auto connection = pool().acquire();
    // Counts cannot be negative, so a sum of 0 proves that the three tables are empty.
    auto count = connection->prepare(
        "SELECT (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM app_sessions) + "
        "(SELECT COUNT(*) FROM export_history)");
    ASSERT_TRUE(count && count->step());
    EXPECT_EQ(*count->read_i64(0), 0);

    // The session gets id 1, so the refused attempts have not used up any.
    ASSERT_EQ(call("open_wr_session", {{"projectId", A}, {"startTs", 1000}}), "1");
    // A refused end leaves the session open, so the valid close after it still works and gives
    // 61000 - 1000 = 60000 ms.
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", max}, {"focusSecs", 5}}),
              outside("Session end", max));
    EXPECT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", 61000}, {"focusSecs", 5}}), "null");
    EXPECT_EQ(call("get_wr_aggregate_stats", {{"projectId", A}}),
              R"({"today_writing_ms":0,"total_uptime_ms":60000,"longest_continuous_writing_ms":0})");
}

// Rows with such times, as an earlier build could store them, written straight into the file.
TEST_F(StatisticsCommands, RowsStoredWithTimesTheDatabaseCannotDateLeaveEveryQueryAnswering) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // One proper session of 60000 ms and one proper export at 5000. The answers below must still
    // show exactly these once the rows that cannot be dated have been added.
    ASSERT_EQ(call("open_wr_session", {{"projectId", A}, {"startTs", 1000}}), "1");
    ASSERT_EQ(call("close_wr_session", {{"sessionId", 1}, {"endTs", 61000}, {"focusSecs", 0}}), "null");
    ASSERT_TRUE(statistics_db::stats::record_export(pool(), "plan", A, "manual", 5000));
    {
        // The inner block gives the connection and its statement back before the commands below
        // ask the pool for theirs.
        auto connection = pool().acquire();
        // Four sessions: an open one from the smallest time, one from 0 to the largest, an open
        // one from the largest, and an open one before the year 0. Up to now, or up to their end,
        // their lengths would be huge or would overflow. Project 1 is the row made by the session
        // above.
        auto insert = connection->prepare(
            "INSERT INTO app_sessions (project_id, session_start, session_end) VALUES (1, ?1, NULL), (1, 0, ?2), "
            "(1, ?2, NULL), (1, -62198841600000, NULL);"  // the last one in the year -0001
        );
        ASSERT_TRUE(insert);
        insert->bind_i64(1, min).bind_i64(2, max);
        ASSERT_TRUE(insert->run());
        // The times are the largest and the smallest 64-bit integers, written out as SQL literals.
        // The chunk comes before its context because the context refers to it by id.
        for (const char* sql :
             {"INSERT INTO export_history (plan_id, project_id, trigger_type, success_at) VALUES "
              "('plan', 1, 'manual', 9223372036854775807)",
              "INSERT INTO writing_o1_states VALUES (1, 9223372036854775807, 'Zone', 5, 1.0, 0.5, 0.25), "
              "(1, -9223372036854775808, 'Idle', 0, 0.0, 0.0, 0.0)",
              "INSERT INTO writing_chunks (id, chunk_start, key_count) VALUES (1, 9223372036854775807, 3)",
              "INSERT INTO writing_chunk_contexts (chunk_id, project_id) VALUES (1, 1)"})
            ASSERT_TRUE(connection->execute(sql)) << sql;
    }
    // None of the four added sessions counts towards the uptime, and the added chunk does not
    // count as writing time.
    EXPECT_EQ(call("get_wr_aggregate_stats", {{"projectId", A}}),
              R"({"today_writing_ms":0,"total_uptime_ms":60000,"longest_continuous_writing_ms":0})");
    // The row with the largest time would win a plain maximum; the last success has to be the
    // latest one that can be dated.
    EXPECT_EQ(*statistics_db::stats::last_export_success(pool(), "plan"), 5000);
    // The widest limits bring the added rows into each range. What the commands answer is left
    // open here; they just must not fail because of one such row.
    const std::pair<const char*, Value> queries[] = {
        {"get_wr_o1_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}}},
        {"get_wr_o1_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}, {"step", "hour"}}},
        {"get_wr_o1_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}, {"step", "year"}}},
        {"get_wr_export_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}}},
        {"get_wr_daily_stats", {{"projectId", A}, {"fromMs", min}, {"toMs", max}}},
        {"get_wr_hourly_stats", {{"projectId", A}, {"dayStartMs", max - 1000}}},
        {"get_wr_minute_stats", {{"projectId", A}, {"hourStartMs", max - 1000}}},
        {"wr_get_history", {{"projectId", A}, {"startTs", min}, {"endTs", max}}},
        {"get_wr_achievements_summary", {{"projectId", A}}},
        {"recalculate_achievements", {{"projectId", A}}},
    };
    // With position 0, rfind finds "error: " at the start or not at all, so npos means the command
    // succeeded.
    for (const auto& [command, args] : queries)
        EXPECT_EQ(call(command, args).rfind("error: ", 0), std::string::npos) << command << args.dump();
}

using test_support::invoke;

TEST(StatisticsCommandsOvIpc, AFolderInPlaceOfTheDatabaseLeavesEveryCommandUninitialised) {
    test_support::TempDir dir{"ostrel-stats"};
    // Has to happen before ov-ipc starts: SQLite cannot open a folder as a database, so the
    // opening at start-up fails.
    std::filesystem::create_directories(test_support::app_paths_in(dir.path()).data_dir / "statistics.db");
    // Each command gets arguments that it can read. Otherwise an argument error could hide the one
    // expected here.
    const std::pair<const char*, Value> calls[] = {
        {"recalculate_achievements", {{"projectId", A}}},
        {"get_wr_achievements_summary", {{"projectId", A}}},
        {"open_wr_session", {{"projectId", A}, {"startTs", 1}}},
        {"close_wr_session", {{"sessionId", 1}, {"endTs", 1}, {"focusSecs", 1}}},
        {"get_wr_daily_stats", {{"projectId", A}, {"fromMs", 0}, {"toMs", 1}}},
        {"get_wr_hourly_stats", {{"projectId", A}, {"dayStartMs", 0}}},
        {"get_wr_minute_stats", {{"projectId", A}, {"hourStartMs", 0}}},
        {"get_wr_aggregate_stats", {{"projectId", A}}},
        {"get_wr_o1_stats", {{"projectId", A}, {"fromMs", 0}, {"toMs", 1}}},
        {"get_wr_export_stats", {{"projectId", A}, {"fromMs", 0}, {"toMs", 1}}},
    };
    std::vector<json::Value> script;
    // No waits are needed: each command occurs once and its reply is found by name, so the order
    // of the replies does not matter.
    for (const auto& [command, args] : calls) script.push_back(invoke(command, args));
    auto run = test_support::run_ov_ipc(dir.path(), script);
    // The program goes on without the database and ends normally; the cause is in its log alone.
    EXPECT_EQ(run.status, 0);
    for (const auto& [command, args] : calls)
        EXPECT_EQ(run.replies(command).at(0), (Value{{"reply", command}, {"err", "Database not initialized"}}))
            << command;
    EXPECT_NE(run.all_output.find("Failed to initialize WritingRhythm database: "), std::string::npos);
}

TEST(StatisticsCommandsOvIpc, AScriptStartsWithTheDatabaseOpen) {
    // Set before ov-ipc starts, so that the run works in this zone.
    setenv("TZ", "Asia/Tokyo", 1);
    test_support::TempDir dir{"ostrel-stats"};
    // The first two steps are awaited because the session must exist before it is closed, and must
    // be closed before the aggregate is read. The four queries change nothing the others read, so
    // they need no waits between them.
    auto run = test_support::run_ov_ipc(
        dir.path(), {
                        invoke("open_wr_session", {{"projectId", A}, {"startTs", 1000}}),
                        {{"await", true}},
                        invoke("close_wr_session", {{"sessionId", 1}, {"endTs", 4000}, {"focusSecs", 3}}),
                        {{"await", true}},
                        invoke("get_wr_aggregate_stats", {{"projectId", A}}),
                        invoke("get_wr_achievements_summary", {{"projectId", A}}),
                        invoke("get_wr_export_stats", {{"projectId", A}, {"fromMs", 0}, {"toMs", 1}}),
                        invoke("get_wr_daily_stats", {{"projectId", A}, {"fromMs", 0}, {"toMs", 1}}),
                    });
    unsetenv("TZ");
    // The first id in a new database, which is why the script can name session 1 before it has
    // seen this reply.
    EXPECT_EQ(run.replies("open_wr_session").at(0)["ok"], 1);
    EXPECT_EQ(run.replies("close_wr_session").at(0)["ok"], nullptr);
    // The closed session lasted 4000 - 1000 = 3000 ms.
    EXPECT_EQ(run.replies("get_wr_aggregate_stats").at(0)["ok"].dump(),
              R"({"today_writing_ms":0,"total_uptime_ms":3000,"longest_continuous_writing_ms":0})");
    EXPECT_EQ(run.replies("get_wr_achievements_summary").at(0)["ok"].dump(),
              R"({"current_streak":0,"longest_streak":0,"last_updated_at":0})");
    EXPECT_EQ(run.replies("get_wr_export_stats").at(0)["ok"]["total_count"], 0);
    EXPECT_EQ(run.replies("get_wr_daily_stats").at(0)["ok"], json::Value::array());
    // The counterpart of the test above: here start-up itself made the database, as a real file in
    // the data folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(test_support::app_paths_in(dir.path()).data_dir / "statistics.db"));
}

}  // namespace
