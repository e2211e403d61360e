/*
 * Turns a project's daily activity rows into a current and a longest streak and keeps both in
 * project_achievement_stats. The two writing paths run the same way: active dates are read newest
 * first, SQLite supplies today's and yesterday's local dates, compute_streaks counts without
 * touching the database, and store writes the result. They differ in reach: the update after a
 * chunk store looks at a limited number of dates and merges the stored longest streak, while the
 * recalculation reads every active date and replaces it. The summary only reads what was last
 * stored.
 */
#include "statistics_db/streaks.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "statistics_db/local_time.hpp"
#include "statistics_db/schema.hpp"

namespace statistics_db::streaks {

namespace {

using std::chrono::sys_days;

// Compares day counts rather than date fields, so month and year ends need no special case:
// 2024-02-29 comes directly before 2024-03-01.
bool day_before(const std::chrono::year_month_day& earlier, const std::chrono::year_month_day& later) {
    return sys_days(earlier) + std::chrono::days(1) == sys_days(later);
}

// The store looks at this many of the newest active dates.
constexpr std::int64_t STORE_DATE_LIMIT = 100;

// The newest-first order is what compute_streaks relies on. A negative limit means no limit in
// SQLite, so -1 fetches every active date.
Result<std::vector<std::string>> active_dates(Connection& connection, std::int64_t project_row, std::int64_t limit) {
    auto stmt = connection.prepare(
        "SELECT d.date FROM daily_activity_stats d "
        "WHERE d.project_id = ? AND (d.total_writing_ms > 0 OR d.key_count > 0) "
        "ORDER BY d.date DESC LIMIT ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row).bind_i64(2, limit);
    std::vector<std::string> dates;
    while (true) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return dates;
        auto date = stmt->read_text(0);
        if (!date) return std::unexpected(date.error());
        dates.push_back(std::move(*date));
    }
}

struct TodayAndYesterday {
    std::string today;
    std::string yesterday;
};

// Both dates come from the same now_ms, so they cannot fall on two sides of a midnight. The '-1
// day' follows 'localtime' and so steps back one local calendar day, also when a clock change
// makes that day 23 or 25 hours long.
Result<TodayAndYesterday> today_and_yesterday(Connection& connection, std::int64_t now_ms) {
    auto stmt = connection.prepare(
        "SELECT date(? / 1000, 'unixepoch', 'localtime'), date(? / 1000, 'unixepoch', 'localtime', '-1 day')");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, now_ms).bind_i64(2, now_ms);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // SQLite's date() gives NULL for a time outside its range, hence the optional reads here and
    // below.
    auto today = stmt->read_optional_text(0);
    if (!today) return std::unexpected(today.error());
    auto yesterday = stmt->read_optional_text(1);
    if (!yesterday) return std::unexpected(yesterday.error());
    return TodayAndYesterday{today->value_or(""), yesterday->value_or("")};
}

// REPLACE puts a whole new row in place of a conflicting one, so nothing of the old longest streak
// survives. A caller that wants to keep it must merge it in first.
Result<void> store(Connection& connection, std::int64_t project_row, Streaks streaks, std::int64_t now_ms) {
    auto stmt = connection.prepare(
        "INSERT OR REPLACE INTO project_achievement_stats (project_id, current_streak, longest_streak, "
        "last_updated_at) VALUES (?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row).bind_i64(2, streaks.current).bind_i64(3, streaks.longest).bind_i64(4, now_ms);
    return stmt->run();
}

// A project without a row yields 0, which leaves the caller's maximum unchanged.
Result<std::int32_t> stored_longest(Connection& connection, std::int64_t project_row) {
    auto stmt = connection.prepare("SELECT longest_streak FROM project_achievement_stats WHERE project_id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return 0;
    return stmt->read_i32(0);
}

}  // namespace

// The two counts are independent passes. With the dates 05-10, 05-09, 05-07, 05-06, 05-05 and
// 05-10 as yesterday, the first pass counts 10 and 09 and stops at the gap, so current is 2; the
// second finds 05 to 07, so longest is 3.
Streaks compute_streaks(const std::vector<std::string>& dates, std::string_view today, std::string_view yesterday) {
    Streaks streaks;
    // A newest date that is neither today nor yesterday leaves current at 0, however long the run
    // behind it. Yesterday counts so that a streak lasts through a day not yet written in.
    if (!dates.empty() && (dates.front() == today || dates.front() == yesterday)) {
        streaks.current = 1;
        for (std::size_t i = 1; i < dates.size(); ++i) {
            auto previous = parse_date(dates[i - 1]);
            auto current = parse_date(dates[i]);
            if (!previous || !current || !day_before(*current, *previous)) break;
            ++streaks.current;
        }
    }
    std::int32_t run = 0;
    std::optional<std::chrono::year_month_day> previous;
    // Walks from oldest to newest, so `previous` is the earlier day here, while in the loop above
    // it is the later one.
    for (auto it = dates.rbegin(); it != dates.rend(); ++it) {
        auto date = parse_date(*it);
        // An unreadable date is passed over and `previous` stays, whereas in the current run it
        // ends the count.
        if (!date) continue;
        if (!previous) {
            run = 1;
        } else if (day_before(*previous, *date)) {
            ++run;
        } else if (*date == *previous) {
            continue;
        } else {
            streaks.longest = std::max(streaks.longest, run);
            run = 1;
        }
        previous = date;
    }
    // The newest run has no gap after it to close it, so it is compared here. Without dates this
    // leaves 0.
    streaks.longest = std::max(streaks.longest, run);
    return streaks;
}

// Reads the daily rows through the caller's connection, so the day's row must be written before
// this call for its activity to count.
Result<void> update_after_store(Connection& connection, std::int64_t project_row, std::int64_t now_ms) {
    auto days = today_and_yesterday(connection, now_ms);
    if (!days) return std::unexpected(days.error());
    auto dates = active_dates(connection, project_row, STORE_DATE_LIMIT);
    if (!dates) return std::unexpected(dates.error());
    auto streaks = compute_streaks(*dates, days->today, days->yesterday);
    // The newest dates are one unbroken current run: it may reach further back.
    if (streaks.current == STORE_DATE_LIMIT) {
        // With a run of 130 days the first count stops at 100; this one, over every date, gives
        // 130.
        dates = active_dates(connection, project_row, -1);
        if (!dates) return std::unexpected(dates.error());
        streaks = compute_streaks(*dates, days->today, days->yesterday);
    }
    // The record may lie further back than the dates just read, so the stored value joins the
    // comparison.
    auto longest = stored_longest(connection, project_row);
    if (!longest) return std::unexpected(longest.error());
    streaks.longest = std::max(streaks.longest, *longest);
    return store(connection, project_row, streaks, now_ms);
}

// The stored longest streak is not consulted, so it can go down here when daily rows are gone. The
// dates are read inside the write transaction that stores the result.
Result<AchievementsSummary> recalculate(const Pool& pool, std::string_view project_id, const runtime::Clock& clock) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto transaction = WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    auto project = find_project(*connection, project_uuid_bytes(project_id));
    if (!project) return std::unexpected(project.error());
    if (!*project) return err("Project not found");
    auto dates = active_dates(*connection, **project, -1);
    if (!dates) return std::unexpected(dates.error());
    // One clock reading serves the dates, the stored time and the returned summary, so they agree.
    auto now_ms = clock.now_millis();
    auto days = today_and_yesterday(*connection, now_ms);
    if (!days) return std::unexpected(days.error());
    auto streaks = compute_streaks(*dates, days->today, days->yesterday);
    if (auto stored = store(*connection, **project, streaks, now_ms); !stored) return std::unexpected(stored.error());
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    return AchievementsSummary{streaks.current, streaks.longest, now_ms};
}

Result<AchievementsSummary> summary(const Pool& pool, std::string_view project_id) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(
        "SELECT a.current_streak, a.longest_streak, a.last_updated_at FROM project_achievement_stats a "
        "JOIN projects p ON p.id = a.project_id WHERE p.uuid = ? LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_blob(1, project_uuid_bytes(project_id));
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // The join finds nothing for an unknown project either, so that also gives zeros, where
    // recalculate reports an error.
    if (!*row) return AchievementsSummary{};
    auto current = stmt->read_i32(0);
    if (!current) return std::unexpected(current.error());
    auto longest = stmt->read_i32(1);
    if (!longest) return std::unexpected(longest.error());
    auto updated = stmt->read_i64(2);
    if (!updated) return std::unexpected(updated.error());
    return AchievementsSummary{*current, *longest, *updated};
}

}  // namespace statistics_db::streaks
