/*
 * Answers the statistics queries and records successful exports. Each function takes a connection
 * from the pool, prepares its SQL, binds times in milliseconds and copies the rows into plain
 * structs, returning the first error it meets. Daily figures come from daily_activity_stats, which
 * is already summed per project and day, while the hourly and minute series are added up from
 * writing_chunks and their states. Only export_stats narrows its answer to one project; the other
 * reads span all of them. Buckets are cut in local time by SQLite, and a bucket without rows is
 * absent from the result, not zero.
 */
#include "statistics_db/stats.hpp"

#include "statistics_db/local_time.hpp"
#include "statistics_db/schema.hpp"

namespace statistics_db::stats {

namespace {

// 24 * 60 * 60 * 1000, the width of the window hourly_stats reads.
constexpr std::int64_t DAY_MS = 86400000;
// 60 * 60 * 1000, the width of the window minute_stats reads.
constexpr std::int64_t HOUR_MS = 3600000;

// The statement of each step word; the grouped ones average over a local time bucket.
#define OSTREL_O1_GROUPED(FORMAT)                                                            \
    "SELECT MIN(s.timestamp) AS timestamp, 'Zone' AS o1_state, 1 AS active_minutes, "        \
    "AVG(s.flow_depth_index) AS flow_depth_index, AVG(s.thinking_index) AS thinking_index, " \
    "AVG(s.stress_index) AS stress_index FROM writing_o1_states s "                          \
    "WHERE s.timestamp >= ? AND s.timestamp <= ? "                                           \
    "GROUP BY strftime('" FORMAT                                                             \
    "', datetime(s.timestamp / 1000, 'unixepoch', 'localtime')) "                            \
    "ORDER BY timestamp ASC"

// Returns the stored points unaveraged. Its column names and the order of its two parameters must
// match those of the grouped statements, because o1_stats binds and reads both kinds with the same
// code.
constexpr std::string_view O1_RAW =
    "SELECT s.timestamp AS timestamp, s.o1_state AS o1_state, s.active_minutes AS active_minutes, "
    "s.flow_depth_index AS flow_depth_index, s.thinking_index AS thinking_index, s.stress_index AS stress_index "
    "FROM writing_o1_states s WHERE s.timestamp >= ? AND s.timestamp <= ? ORDER BY s.timestamp ASC";

// Pairs a step word with its finished SQL. Both are views of string literals, so copies of them
// stay valid.
struct O1Step {
    std::string_view word;
    std::string_view sql;
};

// The format is pasted into the SQL as a neighbouring literal at compile time, which is why a
// macro builds these and no text is assembled at run time. Each bucket carries its earliest
// timestamp and the plain average of its indexes; 'Zone' and 1 merely fill the state and minutes
// columns. The "hour" format holds no date, so points from 09:10 on two different days share one
// bucket, while "day", "month" and "year" keep separate dates apart.
constexpr O1Step O1_STEPS[] = {
    {"hour", OSTREL_O1_GROUPED("%H")},
    {"day", OSTREL_O1_GROUPED("%Y-%m-%d")},
    {"month", OSTREL_O1_GROUPED("%Y-%m")},
    {"year", OSTREL_O1_GROUPED("%Y")},
};

#undef OSTREL_O1_GROUPED

// A stored time in ms that the database dates within the years 0000-9999: date() is NULL past
// 9999 and its negative years sort before "0000".
#define OSTREL_DATABLE(COLUMN) "date(" COLUMN " / 1000, 'unixepoch', 'localtime') >= '0000-01-01'"

// The four rhythm-direction columns every series row carries.
template <class Row>
void read_seconds(RowReader& row, Row& out) {
    // Columns are found by name, so every SELECT whose rows pass through here has to alias its
    // four sums exactly like this. The template fits any row type with these four members.
    row.f64("flow_seconds", out.flow_seconds)
        .f64("stress_seconds", out.stress_seconds)
        .f64("thinking_seconds", out.thinking_seconds)
        .f64("normal_seconds", out.normal_seconds);
}

// The match is exact and case-sensitive. A missing step and a word that is not in the table both
// fall back to the raw points, so an unknown step is not reported as an error.
std::string_view o1_statement(const std::optional<std::string>& step) {
    if (step)
        for (const auto& candidate : O1_STEPS)
            if (candidate.word == *step) return candidate.sql;
    return O1_RAW;
}

}  // namespace

// The LEFT JOIN keeps chunks that have no state row: their keys and minutes still count, and
// COALESCE turns an all-NULL sum into 0.0. The model version must stay in the ON clause, since a
// test in WHERE would drop those chunks. As (chunk_id, model_version) is the primary key, a chunk
// joins at most one state and is counted once. Two chunks in one hour, one with flow_ms 30000 and
// one without a state, give work_minutes 2 and flow_seconds 30.0.
const std::string_view HOURLY_STATS_SQL =
    "SELECT CAST(strftime('%H', c.chunk_start / 1000, 'unixepoch', 'localtime') AS INTEGER) AS hour, "
    "SUM(c.key_count) AS key_count, COUNT(*) AS work_minutes, "
    "COALESCE(SUM(s.flow_ms) / 1000.0, 0.0) AS flow_seconds, "
    "COALESCE(SUM(s.stress_ms) / 1000.0, 0.0) AS stress_seconds, "
    "COALESCE(SUM(s.thinking_ms) / 1000.0, 0.0) AS thinking_seconds, "
    "COALESCE(SUM(s.normal_ms) / 1000.0, 0.0) AS normal_seconds "
    "FROM writing_chunks c "
    "LEFT JOIN writing_chunk_states s ON s.chunk_id = c.id AND s.model_version = 'o1_v1' "
    "WHERE c.chunk_start >= ? AND c.chunk_start < ? GROUP BY hour ORDER BY hour ASC";

// Follows the same join rules as the hourly statement. The minute number carries no hour, so the
// window bound to it must not be longer than an hour, or equal minutes of different hours would be
// added together.
const std::string_view MINUTE_STATS_SQL =
    "SELECT CAST(strftime('%M', c.chunk_start / 1000, 'unixepoch', 'localtime') AS INTEGER) AS minute, "
    "SUM(c.key_count) AS key_count, "
    "COALESCE(SUM(s.flow_ms) / 1000.0, 0.0) AS flow_seconds, "
    "COALESCE(SUM(s.stress_ms) / 1000.0, 0.0) AS stress_seconds, "
    "COALESCE(SUM(s.thinking_ms) / 1000.0, 0.0) AS thinking_seconds, "
    "COALESCE(SUM(s.normal_ms) / 1000.0, 0.0) AS normal_seconds "
    "FROM writing_chunks c "
    "LEFT JOIN writing_chunk_states s ON s.chunk_id = c.id AND s.model_version = 'o1_v1' "
    "WHERE c.chunk_start >= ? AND c.chunk_start < ? GROUP BY minute ORDER BY minute ASC";

// Both times are first turned into local dates, so the whole first and last day are included
// whatever the time of day of the bounds. Comparing dates as text works because YYYY-MM-DD sorts
// in calendar order.
Result<std::vector<DailyStat>> daily_stats(const Pool& pool, std::int64_t from_ms, std::int64_t to_ms) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto from = local_date(*connection, from_ms);
    if (!from) return std::unexpected(from.error());
    auto to = local_date(*connection, to_ms);
    if (!to) return std::unexpected(to.error());
    // The table has one row per project and day, so grouping by date adds the projects together.
    // Minutes are cut to whole ones in each row before the sum: two projects with 90000 ms each
    // give 1 + 1 = 2.
    auto stmt = connection->prepare(
        "SELECT d.date AS date, SUM(d.key_count) AS key_count, SUM(d.total_writing_ms / 60000) AS work_minutes, "
        "SUM(d.flow_ms / 1000.0) AS flow_seconds, SUM(d.stress_ms / 1000.0) AS stress_seconds, "
        "SUM(d.thinking_ms / 1000.0) AS thinking_seconds, SUM(d.normal_ms / 1000.0) AS normal_seconds "
        "FROM daily_activity_stats d WHERE d.date >= ? AND d.date <= ? GROUP BY d.date ORDER BY d.date ASC");
    if (!stmt) return std::unexpected(stmt.error());
    // A time outside the calendar has no date: NULL bounds match nothing.
    stmt->bind_optional_text(1, *from).bind_optional_text(2, *to);
    return collect_rows<DailyStat>(*stmt, [](RowReader& row, DailyStat& day) {
        row.text("date", day.date).i32("key_count", day.key_count).i32("work_minutes", day.work_minutes);
        read_seconds(row, day);
    });
}

// The caller chooses where the day begins; the start is used as given and not moved to midnight.
// The window includes its start and excludes its end, so consecutive days do not count a chunk
// twice.
Result<std::vector<HourlyStat>> hourly_stats(const Pool& pool, std::int64_t day_start_ms) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(HOURLY_STATS_SQL);
    if (!stmt) return std::unexpected(stmt.error());
    // A saturating sum is used because plain signed addition near the top of the 64-bit range
    // would overflow, which C++ leaves undefined.
    stmt->bind_i64(1, day_start_ms).bind_i64(2, saturating_add(day_start_ms, DAY_MS));
    return collect_rows<HourlyStat>(*stmt, [](RowReader& row, HourlyStat& hour) {
        row.i32("hour", hour.hour).i32("key_count", hour.key_count).i32("work_minutes", hour.work_minutes);
        read_seconds(row, hour);
    });
}

// A start of 7200000 covers chunks from 7200000 to 10799999. As with hourly_stats, the start is
// not rounded, so it should be a full local hour if the minutes are to come out in time order.
Result<std::vector<MinuteStat>> minute_stats(const Pool& pool, std::int64_t hour_start_ms) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(MINUTE_STATS_SQL);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, hour_start_ms).bind_i64(2, saturating_add(hour_start_ms, HOUR_MS));
    return collect_rows<MinuteStat>(*stmt, [](RowReader& row, MinuteStat& minute) {
        row.i32("minute", minute.minute).i32("key_count", minute.key_count);
        read_seconds(row, minute);
    });
}

// Runs two independent queries on one connection: today's figures from the daily table, then the
// uptime over all sessions ever stored.
Result<AggregateStats> aggregate_stats(const Pool& pool, std::int64_t now_ms) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    AggregateStats stats;
    // Writing time is added across projects, but the longest stretch is the largest found in any
    // one project's row. With no GROUP BY the query yields one row even on a day without data, and
    // then both columns are NULL.
    auto today = connection->prepare(
        "SELECT SUM(d.total_writing_ms), MAX(d.max_continuous_ms) FROM daily_activity_stats d "
        "WHERE d.date = date(? / 1000, 'unixepoch', 'localtime')");
    if (!today) return std::unexpected(today.error());
    today->bind_i64(1, now_ms);
    auto row = today->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
        auto read =
            RowReader(*today).i64(0, stats.today_writing_ms).i64(1, stats.longest_continuous_writing_ms).result();
        if (!read) return std::unexpected(read.error());
    }
    // Rows stored with times the database cannot date are no real sessions; TOTAL never
    // fails on a sum beyond 64 bits, and the cast keeps the answer an integer.
    auto uptime = connection->prepare(
        "SELECT CAST(TOTAL(COALESCE(s.session_end, ?) - s.session_start) AS INTEGER) FROM app_sessions s "
        "WHERE " OSTREL_DATABLE("s.session_start") " AND (s.session_end IS NULL OR " OSTREL_DATABLE(
            "s.session_end") ")");
    if (!uptime) return std::unexpected(uptime.error());
    // The only parameter stands in for the end of sessions still open: one started at 1000 counts
    // 60000 ms when now_ms is 61000. Closed sessions do not depend on it.
    uptime->bind_i64(1, now_ms);
    row = uptime->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
        auto read = RowReader(*uptime).i64(0, stats.total_uptime_ms).result();
        if (!read) return std::unexpected(read.error());
    }
    return stats;
}

// Both bounds are inclusive here, unlike the hourly and minute windows. The step changes only
// which statement is prepared; binding and reading are the same for all of them.
Result<std::vector<O1StatPoint>> o1_stats(const Pool& pool, std::int64_t from_ms, std::int64_t to_ms,
                                          const std::optional<std::string>& step) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(o1_statement(step));
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, from_ms).bind_i64(2, to_ms);
    return collect_rows<O1StatPoint>(*stmt, [](RowReader& row, O1StatPoint& point) {
        // The statements neither select nor filter by project, so a point may blend several
        // projects and gets this fixed label in place of an id.
        point.project_id = "global";
        row.i64("timestamp", point.timestamp)
            .text("o1_state", point.o1_state)
            .i32("active_minutes", point.active_minutes)
            .f64("flow_depth_index", point.flow_depth_index)
            .f64("thinking_index", point.thinking_index)
            .f64("stress_index", point.stress_index);
    });
}

// A CASE without ELSE gives NULL, which COUNT skips, so each of the last three columns counts one
// trigger type. Other types appear only in the total: five exports of two plans, three manual, one
// on_save and one of another type, give 5, 2, 3, 1, 0. A project with no row joins nothing and
// gives zeros; this read does not create it.
Result<ExportStats> export_stats(const Pool& pool, std::string_view project_id, std::int64_t from_ms,
                                 std::int64_t to_ms) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(
        "SELECT COUNT(1), COUNT(DISTINCT e.plan_id), "
        "COUNT(CASE WHEN e.trigger_type = 'manual' THEN 1 END), "
        "COUNT(CASE WHEN e.trigger_type = 'on_save' THEN 1 END), "
        "COUNT(CASE WHEN e.trigger_type = 'on_exit' THEN 1 END) "
        "FROM export_history e JOIN projects p ON p.id = e.project_id "
        "WHERE p.uuid = ? AND e.success_at >= ? AND e.success_at <= ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_blob(1, project_uuid_bytes(project_id)).bind_i64(2, from_ms).bind_i64(3, to_ms);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    ExportStats stats;
    if (!*row) return stats;
    auto read = RowReader(*stmt)
                    .i64(0, stats.total_count)
                    .i64(1, stats.plan_count)
                    .i64(2, stats.trigger_manual_count)
                    .i64(3, stats.trigger_on_save_count)
                    .i64(4, stats.trigger_on_exit_count)
                    .result();
    if (!read) return std::unexpected(read.error());
    return stats;
}

// The time is checked before a connection is taken, so a refused export writes nothing. The
// project lookup and the insert share one write transaction, as find_or_create_project requires,
// and a project made here gets the export's time as its creation time. trigger_type is stored as
// given, and export_stats later compares it letter for letter.
Result<void> record_export(const Pool& pool, std::string_view plan_id, std::string_view project_id,
                           std::string_view trigger_type, std::int64_t success_at) {
    if (!in_datable_years(success_at)) return err(undatable_time_error("Export time", success_at));
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto transaction = WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    auto project = find_or_create_project(*connection, project_uuid_bytes(project_id), success_at);
    if (!project) return std::unexpected(project.error());
    auto stmt = connection->prepare(
        "INSERT INTO export_history (plan_id, project_id, trigger_type, success_at) VALUES (?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_text(1, plan_id).bind_i64(2, *project).bind_text(3, trigger_type).bind_i64(4, success_at);
    if (auto done = stmt->run(); !done) return std::unexpected(done.error());
    // The commit's outcome is the function's own, so success is reported only once the row is
    // committed.
    return transaction->commit();
}

// Looks at the plan alone, so exports of the same plan from different projects compete for the
// latest time. The index on (plan_id, success_at DESC) already holds the rows in the order asked
// for, so the search can stop at the first datable one.
Result<std::optional<std::int64_t>> last_export_success(const Pool& pool, std::string_view plan_id) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    // A success stored at a time the database cannot date would hold the plan back for good.
    auto stmt = connection->prepare("SELECT success_at FROM export_history WHERE plan_id = ? AND " OSTREL_DATABLE(
        "success_at") " ORDER BY success_at DESC LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_text(1, plan_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // No row means the plan has no datable success on record, which is a normal answer and not an
    // error.
    if (!*row) return std::nullopt;
    return stmt->read_i64(0);
}

}  // namespace statistics_db::stats

#undef OSTREL_DATABLE
