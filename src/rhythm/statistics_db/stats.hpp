// The statistics queries over all projects' chunks, days, sessions and rhythm-state
// snapshots, and the export history (written per project, counted per project).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace statistics_db::stats {

struct DailyStat {
    std::string date;  // local "YYYY-MM-DD"
    std::int32_t key_count = 0;
    std::int32_t work_minutes = 0;
    double flow_seconds = 0.0, stress_seconds = 0.0, thinking_seconds = 0.0, normal_seconds = 0.0;
};

struct HourlyStat {
    std::int32_t hour = 0;  // local hour of the chunks' start
    std::int32_t key_count = 0;
    std::int32_t work_minutes = 0;  // chunks in the hour
    double flow_seconds = 0.0, stress_seconds = 0.0, thinking_seconds = 0.0, normal_seconds = 0.0;
};

struct MinuteStat {
    std::int32_t minute = 0;  // local minute of the hour of the chunks' start
    std::int32_t key_count = 0;
    double flow_seconds = 0.0, stress_seconds = 0.0, thinking_seconds = 0.0, normal_seconds = 0.0;
};

struct AggregateStats {
    std::int64_t today_writing_ms = 0;
    std::int64_t total_uptime_ms = 0;
    std::int64_t longest_continuous_writing_ms = 0;
};

struct O1StatPoint {
    std::string project_id = "global";
    std::int64_t timestamp = 0;
    std::string o1_state;
    std::int32_t active_minutes = 0;
    double flow_depth_index = 0.0, thinking_index = 0.0, stress_index = 0.0;
};

struct ExportStats {
    std::int64_t total_count = 0;
    std::int64_t plan_count = 0;
    std::int64_t trigger_manual_count = 0;
    std::int64_t trigger_on_save_count = 0;
    std::int64_t trigger_on_exit_count = 0;
};

// The hour and minute window statements (two parameters: inclusive start, exclusive end).
extern const std::string_view HOURLY_STATS_SQL;
extern const std::string_view MINUTE_STATS_SQL;

// Days whose local date lies between the dates of from_ms and to_ms, both included.
Result<std::vector<DailyStat>> daily_stats(const Pool& pool, std::int64_t from_ms, std::int64_t to_ms);
// The 24 hours from day_start_ms, grouped by local hour number.
Result<std::vector<HourlyStat>> hourly_stats(const Pool& pool, std::int64_t day_start_ms);
// The hour from hour_start_ms, grouped by local minute number.
Result<std::vector<MinuteStat>> minute_stats(const Pool& pool, std::int64_t hour_start_ms);
// Today is the local date of now_ms; open sessions count up to now_ms. Sessions stored with
// times the database cannot date are passed over.
Result<AggregateStats> aggregate_stats(const Pool& pool, std::int64_t now_ms);
// Snapshots with from_ms <= timestamp <= to_ms: as stored, or averaged per local "hour",
// "day", "month" or "year" (exact words; anything else gives the stored rows).
Result<std::vector<O1StatPoint>> o1_stats(const Pool& pool, std::int64_t from_ms, std::int64_t to_ms,
                                          const std::optional<std::string>& step);
// The project's successful exports with from_ms <= success_at <= to_ms.
Result<ExportStats> export_stats(const Pool& pool, std::string_view project_id, std::int64_t from_ms,
                                 std::int64_t to_ms);

// Records one successful export run; a project without a row gets one created at
// success_at. A success_at the database cannot date (in_datable_years) is refused.
Result<void> record_export(const Pool& pool, std::string_view plan_id, std::string_view project_id,
                           std::string_view trigger_type, std::int64_t success_at);
// The newest success of the plan over all projects, none before its first; successes stored
// at times the database cannot date are passed over.
Result<std::optional<std::int64_t>> last_export_success(const Pool& pool, std::string_view plan_id);

}  // namespace statistics_db::stats
