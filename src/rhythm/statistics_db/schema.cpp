/*
 * Creates the tables and indexes of the statistics database and holds the small lookups that its
 * writers and readers share. create_schema sends the list from schema_statements through one
 * connection, statement by statement. A project id given as text goes through project_uuid_bytes
 * to become a blob key, and find_project or find_or_create_project turns that key into the integer
 * row id that the other tables refer to. local_date leaves the calendar work to SQLite, so its
 * dates agree with those computed inside the queries.
 */
#include "statistics_db/schema.hpp"

#include <optional>

#include "util/uuid.hpp"

namespace statistics_db {

// The list is built on the first call and kept for the life of the program, so the returned
// reference and its views of string literals stay valid. A table stands before the tables that
// refer to it, and the indexes come last because CREATE INDEX needs its table to exist.
const std::vector<std::string_view>& schema_statements() {
    // IF NOT EXISTS skips a table that is already there, whatever its columns are, so editing a
    // column here reaches only databases that do not have the table yet. writing_chunk_states may
    // hold several rows for one chunk, one for each model_version; a query that joins it has to
    // fix the version, or the chunk's key count is added once per row.
    static const std::vector<std::string_view> statements = {
        "CREATE TABLE IF NOT EXISTS projects ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "uuid BLOB NOT NULL UNIQUE, "
        "name TEXT NOT NULL, "
        "created_at INTEGER NOT NULL)",

        "CREATE TABLE IF NOT EXISTS nodes ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "uuid BLOB NOT NULL UNIQUE, "
        "project_id INTEGER NOT NULL, "
        "name TEXT NOT NULL, "
        "last_visited_at INTEGER, "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE TABLE IF NOT EXISTS paragraphs ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "uuid BLOB NOT NULL UNIQUE, "
        "node_id INTEGER NOT NULL, "
        "FOREIGN KEY (node_id) REFERENCES nodes(id))",

        "CREATE TABLE IF NOT EXISTS writing_chunks ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "chunk_start INTEGER NOT NULL, "
        "key_count INTEGER NOT NULL, "
        "writing_sum REAL, "
        "writing_sum_sq REAL, "
        "writing_count INTEGER, "
        "unfocused_sum REAL, "
        "unfocused_sum_sq REAL, "
        "unfocused_count INTEGER, "
        "writing_min REAL, "
        "writing_max REAL)",

        "CREATE TABLE IF NOT EXISTS writing_chunk_contexts ("
        "chunk_id INTEGER PRIMARY KEY, "
        "project_id INTEGER NOT NULL, "
        "node_id INTEGER, "
        "paragraph_id INTEGER, "
        "FOREIGN KEY (chunk_id) REFERENCES writing_chunks(id), "
        "FOREIGN KEY (project_id) REFERENCES projects(id), "
        "FOREIGN KEY (node_id) REFERENCES nodes(id), "
        "FOREIGN KEY (paragraph_id) REFERENCES paragraphs(id))",

        "CREATE TABLE IF NOT EXISTS writing_chunk_states ("
        "chunk_id INTEGER NOT NULL, "
        "model_version TEXT NOT NULL, "
        "flow_ms REAL DEFAULT 0.0, "
        "stress_ms REAL DEFAULT 0.0, "
        "thinking_ms REAL DEFAULT 0.0, "
        "normal_ms REAL DEFAULT 0.0, "
        "PRIMARY KEY (chunk_id, model_version), "
        "FOREIGN KEY (chunk_id) REFERENCES writing_chunks(id))",

        "CREATE TABLE IF NOT EXISTS daily_activity_stats ("
        "project_id INTEGER NOT NULL, "
        "date TEXT NOT NULL, "
        "total_writing_ms INTEGER NOT NULL DEFAULT 0, "
        "total_uptime_ms INTEGER NOT NULL DEFAULT 0, "
        "max_continuous_ms INTEGER NOT NULL DEFAULT 0, "
        "key_count INTEGER NOT NULL DEFAULT 0, "
        "flow_ms REAL DEFAULT 0, "
        "stress_ms REAL DEFAULT 0, "
        "thinking_ms REAL DEFAULT 0, "
        "normal_ms REAL DEFAULT 0, "
        "PRIMARY KEY (project_id, date), "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE TABLE IF NOT EXISTS app_sessions ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "project_id INTEGER NOT NULL, "
        "session_start INTEGER NOT NULL, "
        "session_end INTEGER, "
        "focus_seconds INTEGER NOT NULL DEFAULT 0, "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE TABLE IF NOT EXISTS achievements ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "achievement_id TEXT NOT NULL UNIQUE, "
        "unlocked_at INTEGER NOT NULL, "
        "viewed_at INTEGER)",

        "CREATE TABLE IF NOT EXISTS writing_o1_states ("
        "project_id INTEGER NOT NULL, "
        "timestamp INTEGER NOT NULL, "
        "o1_state TEXT NOT NULL, "
        "active_minutes INTEGER NOT NULL, "
        "flow_depth_index REAL NOT NULL, "
        "thinking_index REAL NOT NULL, "
        "stress_index REAL NOT NULL, "
        "PRIMARY KEY (project_id, timestamp), "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE TABLE IF NOT EXISTS project_achievement_stats ("
        "project_id INTEGER PRIMARY KEY, "
        "current_streak INTEGER NOT NULL DEFAULT 0, "
        "longest_streak INTEGER NOT NULL DEFAULT 0, "
        "last_updated_at INTEGER NOT NULL, "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE TABLE IF NOT EXISTS export_history ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "plan_id TEXT NOT NULL, "
        "project_id INTEGER NOT NULL, "
        "trigger_type TEXT NOT NULL, "
        "success_at INTEGER NOT NULL, "
        "FOREIGN KEY (project_id) REFERENCES projects(id))",

        "CREATE INDEX IF NOT EXISTS idx_writing_chunks_start ON writing_chunks(chunk_start)",
        "CREATE INDEX IF NOT EXISTS idx_daily_activity_date ON daily_activity_stats(project_id, date)",
        "CREATE INDEX IF NOT EXISTS idx_app_sessions_start ON app_sessions(project_id, session_start)",
        "CREATE INDEX IF NOT EXISTS idx_writing_o1_states_ts ON writing_o1_states(project_id, timestamp)",
        "CREATE INDEX IF NOT EXISTS idx_export_history_project ON export_history(project_id)",
        "CREATE INDEX IF NOT EXISTS idx_export_history_lookup ON export_history(plan_id, success_at DESC)",
    };
    return statements;
}

// No transaction is opened here. If the caller has none open either, the statements before a
// failing one stay in effect, and a later run passes over them and carries on from the one that
// failed.
Result<void> create_schema(Connection& connection) {
    for (auto sql : schema_statements()) {
        auto done = connection.execute(sql);
        if (!done) return done;
    }
    return {};
}

// Falling back to the raw text means an id that is no UUID still gets a stable key: "demo" becomes
// the four bytes 64 65 6D 6F in hex. Reads and writes must both build their keys here, or the same
// project would be looked up under a different blob than it was stored with.
std::vector<std::uint8_t> project_uuid_bytes(std::string_view project_id) {
    if (auto uuid = util::parse_uuid(project_id)) return {uuid->bytes.begin(), uuid->bytes.end()};
    return {project_id.begin(), project_id.end()};
}

// The two layers of the result keep apart a failed query, which is an error, and a query that
// found nothing, which is an empty optional. The uuid column is UNIQUE, so a single step sees the
// only possible row.
Result<std::optional<std::int64_t>> find_project(Connection& connection, const std::vector<std::uint8_t>& key) {
    auto stmt = connection.prepare("SELECT id FROM projects WHERE uuid = ?");
    if (!stmt) return std::unexpected(stmt.error());
    // Parameters are numbered from 1, while the columns read after the step are numbered from 0.
    stmt->bind_blob(1, key);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return stmt->read_i64(0);
}

// Looks first and inserts only when nothing was found, so created_at has no effect on a project
// that already exists. The two steps need the caller's write transaction around them: otherwise
// another connection could insert the same key in between, and this insert would break the UNIQUE
// rule on uuid.
Result<std::int64_t> find_or_create_project(Connection& connection, const std::vector<std::uint8_t>& key,
                                            std::int64_t created_at) {
    auto found = find_project(connection, key);
    if (!found) return std::unexpected(found.error());
    // The first star opens the Result, the second the optional inside it.
    if (*found) return **found;
    auto insert = connection.prepare("INSERT INTO projects (uuid, name, created_at) VALUES (?, 'Project', ?)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind_blob(1, key).bind_i64(2, created_at);
    auto done = insert->run();
    if (!done) return std::unexpected(done.error());
    // The id column is an INTEGER PRIMARY KEY and so is the rowid itself. SQLite keeps this value
    // per connection, so it has to be read before anything else is inserted through the same one.
    return connection.last_insert_rowid();
}

// The division is on integers and drops the milliseconds, so 1999 becomes second 1. A SELECT
// without FROM yields exactly one row, which is why only failure of the step is checked; a time
// that date() cannot handle shows up as NULL in that row and comes back as an empty optional.
Result<std::optional<std::string>> local_date(Connection& connection, std::int64_t ms) {
    auto stmt = connection.prepare("SELECT date(? / 1000, 'unixepoch', 'localtime')");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, ms);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->read_optional_text(0);
}

}  // namespace statistics_db
