/*
 * Stores each editing session as one row of app_sessions. open_session inserts the row with no end
 * and returns its id, which close_session needs to fill in the end. Until then the uptime total in
 * the stats code counts the session up to the current time.
 */
#include "statistics_db/sessions.hpp"

#include "statistics_db/local_time.hpp"
#include "statistics_db/schema.hpp"

namespace statistics_db::sessions {

Result<std::int64_t> open_session(const Pool& pool, std::string_view project_id, std::int64_t start_ms) {
    if (!in_datable_years(start_ms)) return err(undatable_time_error("Session start", start_ms));
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto transaction = WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    auto project = find_or_create_project(*connection, project_uuid_bytes(project_id), start_ms);
    if (!project) return std::unexpected(project.error());
    auto stmt = connection->prepare(
        "INSERT INTO app_sessions (project_id, session_start, session_end, focus_seconds) VALUES (?, ?, NULL, 0)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, *project).bind_i64(2, start_ms);
    if (auto done = stmt->run(); !done) return std::unexpected(done.error());
    // Read only after the session's insert: find_or_create_project may have inserted a project on
    // this connection, and an earlier read would give that row's id.
    auto session_id = connection->last_insert_rowid();
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    return session_id;
}

// One UPDATE is atomic by itself, so no explicit transaction is needed. A second close replaces
// the end but adds its seconds: 60 and then 30 leave 90.
Result<void> close_session(const Pool& pool, std::int64_t session_id, std::int64_t end_ms, std::int32_t focus_secs) {
    if (!in_datable_years(end_ms)) return err(undatable_time_error("Session end", end_ms));
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt =
        connection->prepare("UPDATE app_sessions SET session_end = ?, focus_seconds = focus_seconds + ? WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, end_ms).bind_i64(2, focus_secs).bind_i64(3, session_id);
    return stmt->run();
}

}  // namespace statistics_db::sessions
