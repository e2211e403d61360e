/*
 * Stores one minute of activity as a chunk row tied to a project, keeps its state durations in a
 * second table, and folds the same store into a per-day row. save_chunk runs the helpers in a
 * fixed order on one connection: look up the stored copy, insert or update it, replace its states,
 * then measure the day's run, add the difference to the day and refresh the streak. The run is
 * measured from the chunk rows themselves, so it has to come after the insert. load_chunks reads
 * the chunk and state rows back by the project's UUID and writes nothing.
 */
#include "activity_db/writing_chunks.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "activity_db/local_time.hpp"
#include "activity_db/mod.hpp"
#include "activity_db/streaks.hpp"

namespace activity_db::writing_chunks {

namespace {

constexpr std::int64_t CHUNK_MS = 60000;
constexpr std::int64_t RUN_GAP_MS = 300000;
constexpr std::int64_t DAY_MS = 86400000;

// The old amounts that save_chunk subtracts from the new ones, with the id of the row to update.
// The writing and unfocused sums are absent because the day's row does not total them.
struct StoredChunk {
    std::int64_t id = 0;
    std::int64_t key_count = 0;
    double flow_ms = 0.0, stress_ms = 0.0, thinking_ms = 0.0, normal_ms = 0.0;
};

// What one store adds to the day's row.
struct DayContribution {
    // Either a whole CHUNK_MS for a minute stored for the first time or 0 for one stored before,
    // so repeated saves count the minute once.
    std::int64_t writing_ms = 0;
    std::int64_t keys = 0;
    // Differences may be negative: if a newer copy moves 10000 ms from flow to thinking, flow_ms
    // is -10000 and the day's flow goes down by that much.
    double flow_ms = 0.0, stress_ms = 0.0, thinking_ms = 0.0, normal_ms = 0.0;
};

// Has three outcomes: an error, nullopt when the project has no such minute, or the stored values.
// The states are left-joined, so a chunk without a state row for this model version is still
// found, with zeros; its new state times then reach the day in full.
Result<std::optional<StoredChunk>> find_chunk(Connection& connection, std::int64_t project_row,
                                              std::int64_t chunk_start) {
    auto stmt = connection.prepare(
        "SELECT c.id, c.key_count, COALESCE(s.flow_ms, 0.0), COALESCE(s.stress_ms, 0.0), "
        "COALESCE(s.thinking_ms, 0.0), COALESCE(s.normal_ms, 0.0) "
        "FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
        "LEFT JOIN writing_chunk_states s ON s.chunk_id = c.id AND s.model_version = 'o1_v1' "
        "WHERE x.project_id = ? AND c.chunk_start = ? LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row).bind_i64(2, chunk_start);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    StoredChunk stored;
    auto read = RowReader(*stmt)
                    .i64(0, stored.id)
                    .i64(1, stored.key_count)
                    .f64(2, stored.flow_ms)
                    .f64(3, stored.stress_ms)
                    .f64(4, stored.thinking_ms)
                    .f64(5, stored.normal_ms)
                    .result();
    if (!read) return std::unexpected(read.error());
    return stored;
}

// Binds nine consecutive parameters starting at `first`, in the column order shared by the INSERT
// and the UPDATE. The insert starts at 2, after chunk_start; the update starts at 1 and leaves 10
// for the id. A new column must be added in both statements and here, and moves that 10.
void bind_chunk_values(Statement& stmt, const ActivityChunk& chunk, int first) {
    stmt.bind_i64(first, chunk.key_count)
        .bind_f64(first + 1, chunk.writing_sum)
        .bind_f64(first + 2, chunk.writing_sum_sq)
        .bind_i64(first + 3, chunk.writing_count)
        .bind_f64(first + 4, chunk.unfocused_sum)
        .bind_f64(first + 5, chunk.unfocused_sum_sq)
        .bind_i64(first + 6, chunk.unfocused_count)
        .bind_f64(first + 7, chunk.writing_min)
        .bind_f64(first + 8, chunk.writing_max);
}

// Writes the chunk and then the context row that links it to the project. Both are needed: the
// lookups in this namespace join through the context, so a chunk without one would not be found
// and the minute would be inserted again.
Result<std::int64_t> insert_chunk(Connection& connection, std::int64_t project_row, const ActivityChunk& chunk) {
    auto stmt = connection.prepare(
        "INSERT INTO writing_chunks (chunk_start, key_count, writing_sum, writing_sum_sq, writing_count, "
        "unfocused_sum, unfocused_sum_sq, unfocused_count, writing_min, writing_max) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, chunk.chunk_start);
    bind_chunk_values(*stmt, chunk, 2);
    if (auto done = stmt->run(); !done) return std::unexpected(done.error());
    // Read before the context insert, which could change the id that the connection reports.
    auto chunk_id = connection.last_insert_rowid();
    auto context = connection.prepare(
        "INSERT INTO writing_chunk_contexts (chunk_id, project_id, node_id, paragraph_id) VALUES (?, ?, NULL, NULL)");
    if (!context) return std::unexpected(context.error());
    context->bind_i64(1, chunk_id).bind_i64(2, project_row);
    if (auto done = context->run(); !done) return std::unexpected(done.error());
    return chunk_id;
}

// Overwrites rather than adds, because a chunk carries the minute's full values so far.
// chunk_start and the context row stay as they were inserted.
Result<void> update_chunk(Connection& connection, std::int64_t chunk_id, const ActivityChunk& chunk) {
    auto stmt = connection.prepare(
        "UPDATE writing_chunks SET key_count = ?, writing_sum = ?, writing_sum_sq = ?, writing_count = ?, "
        "unfocused_sum = ?, unfocused_sum_sq = ?, unfocused_count = ?, writing_min = ?, writing_max = ? "
        "WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    bind_chunk_values(*stmt, chunk, 1);
    stmt->bind_i64(10, chunk_id);
    return stmt->run();
}

// Used after an insert and an update alike. The model version written here must match the one
// find_chunk and load_chunks join on; otherwise the states would read back as zeros and each save
// would add them to the day again.
Result<void> store_states(Connection& connection, std::int64_t chunk_id, const ActivityChunk& chunk) {
    auto stmt = connection.prepare(
        "INSERT OR REPLACE INTO writing_chunk_states (chunk_id, model_version, flow_ms, stress_ms, thinking_ms, "
        "normal_ms) VALUES (?, 'o1_v1', ?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, chunk_id)
        .bind_f64(2, chunk.flow_ms)
        .bind_f64(3, chunk.stress_ms)
        .bind_f64(4, chunk.thinking_ms)
        .bind_f64(5, chunk.normal_ms);
    return stmt->run();
}

// The day's longest run over the project's chunks of that local date; 0 when the date has
// no single local midnight.
Result<std::int64_t> day_run_ms(Connection& connection, std::int64_t project_row, const std::string& date) {
    auto parsed = parse_date(date);
    auto day_start = parsed ? local_midnight_ms(*parsed) : std::nullopt;
    // A date that does not parse ends here as well. It counts as a run of 0, not as an error, so
    // the store goes on.
    if (!day_start) return 0;
    auto stmt = connection.prepare(
        "SELECT c.chunk_start FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
        "WHERE x.project_id = ? AND c.chunk_start >= ? AND c.chunk_start < ? ORDER BY c.chunk_start");
    if (!stmt) return std::unexpected(stmt.error());
    // The end is exclusive, so a chunk starting exactly DAY_MS after midnight is left out.
    stmt->bind_i64(1, project_row).bind_i64(2, *day_start).bind_i64(3, saturating_add(*day_start, DAY_MS));
    std::vector<std::int64_t> starts;
    // The rows arrive in ascending order through ORDER BY, which longest_continuous_run_ms relies
    // on.
    while (true) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto start = stmt->read_i64(0);
        if (!start) return std::unexpected(start.error());
        starts.push_back(*start);
    }
    return longest_continuous_run_ms(starts);
}

// Creates the day's row or adds to it. The totals grow by the contribution, but max_continuous_ms
// is replaced, since run_ms already covers the whole day. With 120000 ms and 50 keys stored, a
// contribution of 0 ms and 7 keys gives 120000 and 57. COALESCE lets state columns that are still
// NULL start from 0.
Result<void> add_to_day(Connection& connection, std::int64_t project_row, const std::string& date,
                        const DayContribution& day, std::int64_t run_ms) {
    auto stmt = connection.prepare(
        "INSERT INTO daily_activity_stats (project_id, date, total_writing_ms, key_count, max_continuous_ms, "
        "flow_ms, stress_ms, thinking_ms, normal_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(project_id, date) DO UPDATE SET "
        "total_writing_ms = total_writing_ms + excluded.total_writing_ms, "
        "key_count = key_count + excluded.key_count, "
        "max_continuous_ms = excluded.max_continuous_ms, "
        "flow_ms = COALESCE(flow_ms, 0) + excluded.flow_ms, "
        "stress_ms = COALESCE(stress_ms, 0) + excluded.stress_ms, "
        "thinking_ms = COALESCE(thinking_ms, 0) + excluded.thinking_ms, "
        "normal_ms = COALESCE(normal_ms, 0) + excluded.normal_ms");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row)
        .bind_text(2, date)
        .bind_i64(3, day.writing_ms)
        .bind_i64(4, day.keys)
        .bind_i64(5, run_ms)
        .bind_f64(6, day.flow_ms)
        .bind_f64(7, day.stress_ms)
        .bind_f64(8, day.thinking_ms)
        .bind_f64(9, day.normal_ms);
    return stmt->run();
}

}  // namespace

// Walks the starts once, closing a run at each gap that is too long. For 0, 60000, 420000 and
// 900000, the third start equals 120000 + 300000 and still joins, making the run 180000; the
// fourth is past 480000 + 300000 and opens a new one, so the result is 180000. An empty list gives
// 0.
std::int64_t longest_continuous_run_ms(const std::vector<std::int64_t>& sorted_starts) {
    std::int64_t run = 0, longest = 0;
    std::optional<std::int64_t> previous_end;
    for (auto start : sorted_starts) {
        if (previous_end && start > saturating_add(*previous_end, RUN_GAP_MS)) {
            longest = std::max(longest, run);
            run = 0;
        }
        // Pauses inside a run are bridged but not counted; only the chunks add time.
        run += CHUNK_MS;
        previous_end = saturating_add(start, CHUNK_MS);
    }
    // The last run is never closed inside the loop, so it is compared here.
    return std::max(longest, run);
}

Result<void> save_chunk(const Pool& pool, std::string_view project_id, ActivityChunk chunk,
                        const runtime::Clock& clock) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto transaction = WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    auto date = local_date(*connection, chunk.chunk_start);
    if (!date) return std::unexpected(date.error());
    // A leading minus sign means a year before 0000. The check comes ahead of the project lookup,
    // so an undatable chunk creates no project.
    if (!*date || (*date)->starts_with('-')) return err(undatable_time_error("Chunk start", chunk.chunk_start));
    // One clock reading serves both the project row and the streak, so they agree on the current
    // time.
    auto now_ms = clock.now_millis();
    auto project = find_or_create_project(*connection, project_uuid_bytes(project_id), now_ms);
    if (!project) return std::unexpected(project.error());

    auto stored = find_chunk(*connection, *project, chunk.chunk_start);
    if (!stored) return std::unexpected(stored.error());
    // Copies of a minute only grow: one with fewer keys is an older snapshot, or a minute
    // typed again after the clock was set back, and must not shrink what is stored.
    if (*stored && chunk.key_count < (*stored)->key_count) return {};
    DayContribution day;
    std::int64_t chunk_id = 0;
    if (!*stored) {
        auto inserted = insert_chunk(*connection, *project, chunk);
        if (!inserted) return std::unexpected(inserted.error());
        chunk_id = *inserted;
        day = {CHUNK_MS, chunk.key_count, chunk.flow_ms, chunk.stress_ms, chunk.thinking_ms, chunk.normal_ms};
    } else {
        const auto& before = **stored;
        chunk_id = before.id;
        if (auto updated = update_chunk(*connection, chunk_id, chunk); !updated)
            return std::unexpected(updated.error());
        // `before` was read ahead of the update, so it still holds the old amounts: going from 40
        // to 55 keys adds 15 to the day.
        day = {0,
               chunk.key_count - before.key_count,
               chunk.flow_ms - before.flow_ms,
               chunk.stress_ms - before.stress_ms,
               chunk.thinking_ms - before.thinking_ms,
               chunk.normal_ms - before.normal_ms};
    }
    if (auto states = store_states(*connection, chunk_id, chunk); !states) return std::unexpected(states.error());

    // The new chunk must already be in the table here, or the run would miss this minute.
    auto run_ms = day_run_ms(*connection, *project, **date);
    if (!run_ms) return std::unexpected(run_ms.error());
    if (auto added = add_to_day(*connection, *project, **date, day, *run_ms); !added)
        return std::unexpected(added.error());
    if (auto streak = streaks::update_after_store(*connection, *project, now_ms); !streak)
        return std::unexpected(streak.error());
    // The early returns above leave without reaching this commit.
    return transaction->commit();
}

// Looks the project up by UUID inside the query, so an unknown project gives an empty list and is
// not created.
Result<std::vector<ActivityChunk>> load_chunks(const Pool& pool, std::string_view project_id, std::int64_t start,
                                               std::int64_t end) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(
        "SELECT c.chunk_start, c.key_count, c.writing_sum, c.writing_sum_sq, c.writing_count, c.unfocused_sum, "
        "c.unfocused_sum_sq, c.unfocused_count, COALESCE(s.flow_ms, 0.0) AS flow_ms, "
        "COALESCE(s.stress_ms, 0.0) AS stress_ms, COALESCE(s.thinking_ms, 0.0) AS thinking_ms, "
        "COALESCE(s.normal_ms, 0.0) AS normal_ms, c.writing_min, c.writing_max "
        "FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
        "JOIN projects p ON p.id = x.project_id "
        "LEFT JOIN writing_chunk_states s ON s.chunk_id = c.id AND s.model_version = 'o1_v1' "
        "WHERE p.uuid = ? AND c.chunk_start >= ? AND c.chunk_start <= ? ORDER BY c.chunk_start");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_blob(1, project_uuid_bytes(project_id)).bind_i64(2, start).bind_i64(3, end);
    std::vector<ActivityChunk> chunks;
    while (true) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return chunks;
        ActivityChunk chunk;
        // Columns are read by name, which is why the COALESCE expressions carry aliases. A failure
        // anywhere in the chain shows up in the single result() check.
        auto read = RowReader(*stmt)
                        .i64("chunk_start", chunk.chunk_start)
                        .i32("key_count", chunk.key_count)
                        .f64("writing_sum", chunk.writing_sum)
                        .f64("writing_sum_sq", chunk.writing_sum_sq)
                        .i32("writing_count", chunk.writing_count)
                        .f64("unfocused_sum", chunk.unfocused_sum)
                        .f64("unfocused_sum_sq", chunk.unfocused_sum_sq)
                        .i32("unfocused_count", chunk.unfocused_count)
                        .f64("flow_ms", chunk.flow_ms)
                        .f64("stress_ms", chunk.stress_ms)
                        .f64("thinking_ms", chunk.thinking_ms)
                        .f64("normal_ms", chunk.normal_ms)
                        .f64("writing_min", chunk.writing_min)
                        .f64("writing_max", chunk.writing_max)
                        .result();
        if (!read) return std::unexpected(read.error());
        chunk.last_active_at = chunk.chunk_start;
        chunks.push_back(chunk);
    }
}

}  // namespace activity_db::writing_chunks
