/*
 * Feeds the keys typed in the editor to the writing-rhythm manager and lets the UI read, store and
 * reset what it has gathered. The manager is the state these commands share: keys are pushed into
 * it, a flush stores its active chunk, and the status is read from it, while the history comes
 * from the database. Setting up a project loads today's key count and starts the tracking with it.
 * The commands that push keys and the flush take turns in one lane; the others run outside it.
 */
#include "commands/writing_rhythm.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app_fsm/manager.hpp"
#include "ipc/events.hpp"
#include "logging/log.hpp"
#include "statistics_db/schema.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "writing_rhythm/manager.hpp"

namespace commands::writing_rhythm {

namespace {

using log_codes::LogCode;
using ::writing_rhythm::DATABASE_NOT_INITIALIZED;
using ::writing_rhythm::WritingRhythmManager;

// Today's keys of one project, by the database engine's local date.
constexpr std::string_view DAILY_KEYS_SQL = R"(SELECT COALESCE(SUM(c.key_count), 0) 
         FROM writing_chunks c
         JOIN writing_chunk_contexts ctx ON c.id = ctx.chunk_id
         JOIN projects p ON ctx.project_id = p.id
         WHERE p.uuid = ? 
         AND date(c.chunk_start / 1000, 'unixepoch', 'localtime') = date('now', 'localtime'))";

// Counts from the Unix epoch and cuts off any fraction of a millisecond.
std::int64_t wall_clock_ms(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Pushes the keys as separate events that share one moment, then tells the UI of the outcome
// through events, as the answer itself is null. Keys that come while the editor is in another
// state than Text are dropped with a warning, and the UI sees a success.
Result<json::Value> wr_push_key(ipc::Call& call) {
    auto manager = call.service_ptr<WritingRhythmManager>();
    const auto& project_id = call.string("projectId");
    const auto count = call.i32("count");
    // Dated when the call came, however long it waited for the keys sent before it.
    const auto now = wall_clock_ms(call.arrived_at());
    // A missing editor machine gives an empty text, which is not "Text", so its keys are dropped
    // as well.
    const auto state = call.service<app_fsm::FsmManager>().get_state("editor").value_or("");
    if (state != "Text") {
        logging::warn(LogCode::AppSystemStatus,
                      fmt::format("wr_push_key ignored: Current editor state is editor:{} (expected: Text)", state));
        return json::Value(nullptr);
    }
    // One call never holds its task for more than this many keys; the event still carries
    // the count the UI sent.
    const auto keys = std::min(count, MAX_KEYS_PER_CALL);
    // A count of 3 pushes three events with the same time, and a count of 0 pushes none. A failed
    // push ends the call at once: the keys pushed before it stay in the manager, and none of the
    // events below are sent.
    for (std::int32_t i = 0; i < keys; ++i)
        if (auto pushed = manager->push_event(project_id, static_cast<std::uint64_t>(now), now); !pushed)
            return std::unexpected(pushed.error());
    // Read once after the loop, so the UI gets one status for the whole call and not one for each
    // key.
    const auto status = manager->get_status();
    const auto chunk = manager->active_chunk();
    auto& app = call.app();
    (void)app.emit(ipc::events::WR_KEY_EVENT, json::Value(count));
    (void)app.emit(ipc::events::WR_STATUS_UPDATE, ::writing_rhythm::to_json(status));
    // Without an active chunk this event is left out, while the two above are still sent.
    if (chunk) (void)app.emit(ipc::events::WR_CHUNK_UPDATE, ::writing_rhythm::to_json(*chunk));
    return json::Value(nullptr);
}

// Takes both time values from the UI, where `wr_push_key` dates its keys by the call's arrival. It
// pushes one event, does not look at the editor's state and emits nothing itself.
Result<json::Value> wr_push_event(ipc::Call& call) {
    auto pushed = call.service_ptr<WritingRhythmManager>()->push_event(call.string("projectId"), call.u64("ms"),
                                                                       call.i64("timestamp"));
    if (!pushed) return std::unexpected(pushed.error());
    return json::Value(nullptr);
}

// Needs neither the database nor a turn in the key lane, so the status may be read while keys are
// still waiting there.
Result<json::Value> wr_get_status(ipc::Call& call) {
    return ::writing_rhythm::to_json(call.service<WritingRhythmManager>().get_status());
}

Result<json::Value> wr_reset(ipc::Call& call) {
    call.service<WritingRhythmManager>().reset();
    return json::Value(nullptr);
}

Result<json::Value> wr_flush(ipc::Call& call) {
    // Its turn among the keys comes once every key sent before it is in the manager, which the
    // save below stores; the keys sent after it need not wait for the database.
    call.leave_order();
    auto flushed = call.service<WritingRhythmManager>().flush_active_chunk(call.string("projectId"));
    if (!flushed) return err(flushed.error());
    return json::Value(nullptr);
}

// The sum is made 0 when no chunk matches, so a day without keys still gives a row. A missing row
// is therefore an error and is not read as zero.
Result<std::int32_t> daily_keys(const statistics_db::Pool& pool, std::string_view project_id) {
    auto connection = pool.acquire();
    if (!connection) return err(connection.error());
    auto stmt = connection->prepare(DAILY_KEYS_SQL);
    if (!stmt) return err(stmt.error());
    // The id is bound in its byte form, because SQLite never treats a text and a blob as equal.
    // Parameters count from 1, while the column read below counts from 0.
    stmt->bind_blob(1, statistics_db::project_uuid_bytes(project_id));
    auto row = stmt->step();
    if (!row) return err(row.error());
    if (!*row) return err("no rows returned by a query that expected to return at least one row");
    return stmt->read_i32(0);
}

// The count is loaded first because `start_tracking` takes it. The status is emitted after that
// call, so that it follows the start of tracking, and the decay task is started last.
Result<json::Value> wr_init_project(ipc::Call& call) {
    auto manager = call.service_ptr<WritingRhythmManager>();
    const auto& project_id = call.string("projectId");
    std::uint32_t daily = 0;
    {
        auto pool = manager->open_db_pool();
        if (!pool) return err(std::string(::writing_rhythm::DATABASE_NOT_INITIALIZED));
        auto loaded = daily_keys(*pool, project_id);
        // A database that cannot be opened ends the command, but a failed count is only logged.
        // Tracking then starts from 0, so the day's figure leaves out earlier keys while new ones
        // are still followed.
        if (loaded)
            daily = static_cast<std::uint32_t>(*loaded);
        else
            logging::error(LogCode::AppIoError,
                           fmt::format("Failed to load daily keys for project {}: {}", project_id, loaded.error()));
    }
    manager->start_tracking(project_id, daily);
    manager->emit_status();
    manager->start_decay_task();
    return json::Value(nullptr);
}

// Reads stored chunks from the database, so what the manager still holds in its active chunk is
// not taken from there. A range without chunks gives [].
Result<json::Value> wr_get_history(ipc::Call& call) {
    auto pool = call.service<WritingRhythmManager>().open_db_pool();
    if (!pool) return err(std::string(::writing_rhythm::DATABASE_NOT_INITIALIZED));
    auto chunks = statistics_db::writing_chunks::load_chunks(*pool, call.string("projectId"), call.i64("startTs"),
                                                             call.i64("endTs"));
    if (!chunks) return err(chunks.error());
    auto out = json::Value::array();
    for (const auto& chunk : *chunks) out.push_back(::writing_rhythm::to_json(chunk));
    return out;
}

// Keys reach the engine and their minutes in the order the UI sent them, and a flush stores
// every key sent before it: the commands that push keys and the flush share one lane, which
// the flush leaves before it waits for the database.
std::optional<std::string> key_lane(const shell::Payload&) { return "writing-rhythm keys"; }

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using app_fsm::FsmManager;
    using ipc::arg, ipc::service, ipc::Mode;
    // The history has no lane, and a flush leaves its own before it stores anything. A caller that
    // wants the flushed chunk in the history has to wait for the flush's answer before asking. A
    // new command that pushes keys needs `key_lane` too, or its keys could overtake those sent
    // earlier.
    return {
        {"wr_flush",
         Mode::Async,
         {arg("projectId", String), arg("debugTempId", String), service<WritingRhythmManager>("state")},
         wr_flush,
         key_lane},
        {"wr_get_history",
         Mode::Async,
         {arg("projectId", String), arg("startTs", I64), arg("endTs", I64), service<WritingRhythmManager>("state")},
         wr_get_history},
        {"wr_get_status", Mode::Sync, {service<WritingRhythmManager>("state")}, wr_get_status},
        {"wr_init_project",
         Mode::Async,
         {arg("projectId", String), service<WritingRhythmManager>("state")},
         wr_init_project},
        {"wr_push_event",
         Mode::Async,
         {arg("projectId", String), arg("ms", U64), arg("timestamp", I64), service<WritingRhythmManager>("state")},
         wr_push_event,
         key_lane},
        {"wr_push_key",
         Mode::Async,
         {arg("projectId", String), arg("count", I32), arg("debugTempId", String),
          service<WritingRhythmManager>("wrManager"), service<FsmManager>("fsmManager")},
         wr_push_key,
         key_lane},
        {"wr_reset", Mode::Sync, {service<WritingRhythmManager>("state")}, wr_reset},
    };
}

}  // namespace commands::writing_rhythm
