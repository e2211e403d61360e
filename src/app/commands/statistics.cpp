/*
 * Answers the UI's writing-statistics commands from the statistics database. Each handler first
 * gets the database through `database_pool`, then calls one function of the session or statistics
 * modules and turns its result into JSON; an error at either step becomes the command's error. The
 * four series commands share `list_json`, which picks the `to_json` that fits the row type. No
 * result is kept here, so every call asks the database again.
 */
#include "commands/statistics.hpp"

#include "runtime/clock.hpp"
#include "statistics_db/sessions.hpp"
#include "statistics_db/stats.hpp"
#include "writing_rhythm/manager.hpp"

namespace commands::statistics {

using ::writing_rhythm::WritingRhythmManager;
namespace db = statistics_db::stats;

namespace {

// Takes any row type with these four fields, here the day, hour and minute rows, so that the three
// series use the same keys. `out` must already be the row's object, as the seconds are added to
// it.
template <class Row>
void put_seconds(json::Value& out, const Row& row) {
    out["flow_seconds"] = row.flow_seconds;
    out["stress_seconds"] = row.stress_seconds;
    out["thinking_seconds"] = row.thinking_seconds;
    out["normal_seconds"] = row.normal_seconds;
}

json::Value to_json(const db::DailyStat& day) {
    json::Value out = {{"date", day.date}, {"key_count", day.key_count}, {"work_minutes", day.work_minutes}};
    put_seconds(out, day);
    return out;
}

json::Value to_json(const db::HourlyStat& hour) {
    json::Value out = {{"hour", hour.hour}, {"key_count", hour.key_count}, {"work_minutes", hour.work_minutes}};
    put_seconds(out, hour);
    return out;
}

// Minute rows have no `work_minutes`, unlike day and hour rows, so a reader of all three series
// must not count on that key.
json::Value to_json(const db::MinuteStat& minute) {
    json::Value out = {{"minute", minute.minute}, {"key_count", minute.key_count}};
    put_seconds(out, minute);
    return out;
}

// These points have none of the four seconds fields, so `put_seconds` is left out and the whole
// object is built at once.
json::Value to_json(const db::O1StatPoint& point) {
    return {{"project_id", point.project_id},
            {"timestamp", point.timestamp},
            {"o1_state", point.o1_state},
            {"active_minutes", point.active_minutes},
            {"flow_depth_index", point.flow_depth_index},
            {"thinking_index", point.thinking_index},
            {"stress_index", point.stress_index}};
}

// The `to_json` overloads have to stand above this template. The row types live in another
// namespace, so an overload declared further down would not be found when the template is used.
// Rows keep the order the query gave them, and an empty result becomes [] and not an error.
template <class Row>
Result<json::Value> list_json(const Result<std::vector<Row>>& rows) {
    if (!rows) return std::unexpected(rows.error());
    json::Value out = json::Value::array();
    for (const auto& row : *rows) out.push_back(to_json(row));
    return out;
}

// The id returned here is the one `close_wr_session` takes as `sessionId`, so the UI has to keep
// it while the session is open.
Result<json::Value> open_wr_session(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    auto id = statistics_db::sessions::open_session(*pool, call.string("projectId"), call.i64("startTs"));
    if (!id) return std::unexpected(id.error());
    return json::Value(*id);
}

// The session is named by its id alone. The end time and the focus seconds come from the UI;
// neither is measured here.
Result<json::Value> close_wr_session(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    auto closed =
        statistics_db::sessions::close_session(*pool, call.i64("sessionId"), call.i64("endTs"), call.i32("focusSecs"));
    if (!closed) return std::unexpected(closed.error());
    return json::Value(nullptr);
}

// The bounds go on as the UI sent them, so `daily_stats` decides how the two ends of the range
// count.
Result<json::Value> get_wr_daily_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    return list_json(db::daily_stats(*pool, call.i64("fromMs"), call.i64("toMs")));
}

// The UI sends the moment the day starts, so the choice of where a day begins is made there and
// not here.
Result<json::Value> get_wr_hourly_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    return list_json(db::hourly_stats(*pool, call.i64("dayStartMs")));
}

// Like the hourly command one level down: the start of an hour goes in, a list of minute rows
// comes out.
Result<json::Value> get_wr_minute_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    return list_json(db::minute_stats(*pool, call.i64("hourStartMs")));
}

Result<json::Value> get_wr_aggregate_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    // The time is read here and passed in, which gives the whole query one fixed moment to reckon
    // from.
    auto stats = db::aggregate_stats(*pool, runtime::system_clock().now_millis());
    if (!stats) return std::unexpected(stats.error());
    return json::Value{{"today_writing_ms", stats->today_writing_ms},
                       {"total_uptime_ms", stats->total_uptime_ms},
                       {"longest_continuous_writing_ms", stats->longest_continuous_writing_ms}};
}

// An absent `step` is passed on as absent, which leaves the choice of a default to `o1_stats`.
Result<json::Value> get_wr_o1_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    return list_json(db::o1_stats(*pool, call.i64("fromMs"), call.i64("toMs"), call.optional_string("step")));
}

// Answers with one object and not a list. The total is the query's own number, not a sum made here
// of the other counts.
Result<json::Value> get_wr_export_stats(ipc::Call& call) {
    auto pool = database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    auto stats = db::export_stats(*pool, call.string("projectId"), call.i64("fromMs"), call.i64("toMs"));
    if (!stats) return std::unexpected(stats.error());
    return json::Value{{"total_count", stats->total_count},
                       {"plan_count", stats->plan_count},
                       {"trigger_manual_count", stats->trigger_manual_count},
                       {"trigger_on_save_count", stats->trigger_on_save_count},
                       {"trigger_on_exit_count", stats->trigger_on_exit_count}};
}

}  // namespace

// The caller gets a pool by value. Why an opening failed is not passed on, only the fixed text.
Result<statistics_db::Pool> database_pool(ipc::Call& call) {
    // Opened again when an earlier opening failed, as the saves do.
    auto pool = call.service<WritingRhythmManager>().open_db_pool();
    if (!pool) return err("Database not initialized");
    return *pool;
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    // Builds the same service entry for every row, as each command reaches the database through
    // the manager.
    auto state = [] { return service<WritingRhythmManager>("state"); };
    return {
        {"close_wr_session",
         Mode::Async,
         {arg("sessionId", I64), arg("endTs", I64), arg("focusSecs", I32), state()},
         close_wr_session},
        {"get_wr_aggregate_stats", Mode::Async, {arg("projectId", String), state()}, get_wr_aggregate_stats},
        {"get_wr_daily_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), state()},
         get_wr_daily_stats},
        {"get_wr_export_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), state()},
         get_wr_export_stats},
        {"get_wr_hourly_stats",
         Mode::Async,
         {arg("projectId", String), arg("dayStartMs", I64), state()},
         get_wr_hourly_stats},
        {"get_wr_minute_stats",
         Mode::Async,
         {arg("projectId", String), arg("hourStartMs", I64), state()},
         get_wr_minute_stats},
        {"get_wr_o1_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), arg("step", OptionalString), state()},
         get_wr_o1_stats},
        {"open_wr_session", Mode::Async, {arg("projectId", String), arg("startTs", I64), state()}, open_wr_session},
    };
}

}  // namespace commands::statistics
