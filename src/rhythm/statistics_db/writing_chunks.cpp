/*
 * Stores a project's activity minute by minute and carries each store through to the figures
 * derived from it. save_chunk works out which part of a chunk the database does not hold yet, adds
 * that part to the minute's row, its states row and the day's row, and then has the streak
 * recounted. The order matters, because the day's longest run is read back from the stored minutes
 * and the streak from the daily rows. All of it happens on one connection in one write transaction
 * that is committed last. load_chunks reads the minutes back through the same column list and row
 * reader that save_chunk uses to look at a stored minute.
 */
#include "statistics_db/writing_chunks.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "statistics_db/local_time.hpp"
#include "statistics_db/schema.hpp"
#include "statistics_db/streaks.hpp"

namespace statistics_db::writing_chunks {

namespace {

// The length of one chunk, credited in full to the day and to a run however few keys the minute
// holds.
constexpr std::int64_t CHUNK_MS = 60000;
// Measured from the end of one chunk to the start of the next, so two starts may lie up to 360000
// ms apart within one run.
constexpr std::int64_t RUN_GAP_MS = 300000;
constexpr std::int64_t DAY_MS = 86400000;

// What one store adds to the day's row.
struct DayContribution {
    // Either 0 or CHUNK_MS, since a minute is credited to the day once.
    std::int64_t writing_ms = 0;
    std::int64_t keys = 0;
    double flow_ms = 0.0, stress_ms = 0.0, thinking_ms = 0.0, normal_ms = 0.0;
};

// The keys and counters of `chunk` that `stored_before`, an earlier copy of it, does not hold;
// the extremes stay the chunk's own.
ActivityChunk added_since(ActivityChunk chunk, const ActivityChunk& stored_before) {
    // Works on its own copy of the chunk. With 50 keys now and 30 stored before, 20 remain to be
    // added. The extremes can stay whole because add_to_chunk takes a minimum and a maximum, where
    // repeating a value changes nothing.
    chunk.key_count -= stored_before.key_count;
    chunk.writing_sum -= stored_before.writing_sum;
    chunk.writing_sum_sq -= stored_before.writing_sum_sq;
    chunk.writing_count -= stored_before.writing_count;
    chunk.unfocused_sum -= stored_before.unfocused_sum;
    chunk.unfocused_sum_sq -= stored_before.unfocused_sum_sq;
    chunk.unfocused_count -= stored_before.unfocused_count;
    chunk.flow_ms -= stored_before.flow_ms;
    chunk.stress_ms -= stored_before.stress_ms;
    chunk.thinking_ms -= stored_before.thinking_ms;
    chunk.normal_ms -= stored_before.normal_ms;
    return chunk;
}

// The id of the project's stored chunk of the minute.
Result<std::optional<std::int64_t>> find_chunk(Connection& connection, std::int64_t project_row,
                                               std::int64_t chunk_start) {
    // A minute belongs to a project only through its context row, so both the project and the
    // start are needed to find it: two projects can each have a chunk with the same start.
    auto stmt = connection.prepare(
        "SELECT c.id FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
        "WHERE x.project_id = ? AND c.chunk_start = ? LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, project_row).bind_i64(2, chunk_start);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    auto id = stmt->read_i64(0);
    if (!id) return std::unexpected(id.error());
    return *id;
}

// A stored chunk's columns, for a query that goes on with its joins and conditions.
constexpr std::string_view CHUNK_COLUMNS =
    "SELECT c.chunk_start, c.key_count, c.writing_sum, c.writing_sum_sq, c.writing_count, c.unfocused_sum, "
    "c.unfocused_sum_sq, c.unfocused_count, COALESCE(s.flow_ms, 0.0) AS flow_ms, "
    "COALESCE(s.stress_ms, 0.0) AS stress_ms, COALESCE(s.thinking_ms, 0.0) AS thinking_ms, "
    "COALESCE(s.normal_ms, 0.0) AS normal_ms, c.writing_min, c.writing_max "
    "FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
    "LEFT JOIN writing_chunk_states s ON s.chunk_id = c.id AND s.model_version = 'o1_v1' ";

// Fields without a column read back as a fresh chunk has them (last_active_at = chunk_start).
void read_chunk(RowReader& reader, ActivityChunk& chunk) {
    // Columns are looked up by name, so the names here must match those of CHUNK_COLUMNS,
    // including the aliases given to the COALESCE expressions.
    reader.i64("chunk_start", chunk.chunk_start)
        .i32("key_count", chunk.key_count)
        .i32("writing_count", chunk.writing_count)
        .i32("unfocused_count", chunk.unfocused_count);
    // Pointers to members let one loop fill all the floating-point fields; a new column of that
    // kind needs a pair here and an entry in CHUNK_COLUMNS.
    for (auto [column, field] : {std::pair{"writing_sum", &ActivityChunk::writing_sum},
                                 {"writing_sum_sq", &ActivityChunk::writing_sum_sq},
                                 {"unfocused_sum", &ActivityChunk::unfocused_sum},
                                 {"unfocused_sum_sq", &ActivityChunk::unfocused_sum_sq},
                                 {"flow_ms", &ActivityChunk::flow_ms},
                                 {"stress_ms", &ActivityChunk::stress_ms},
                                 {"thinking_ms", &ActivityChunk::thinking_ms},
                                 {"normal_ms", &ActivityChunk::normal_ms},
                                 {"writing_min", &ActivityChunk::writing_min},
                                 {"writing_max", &ActivityChunk::writing_max}})
        reader.f64(column, chunk.*field);
    chunk.last_active_at = chunk.chunk_start;
}

// What the stored chunk of that id holds.
Result<ActivityChunk> held_in_row(Connection& connection, std::int64_t chunk_id) {
    auto stmt = connection.prepare(std::string(CHUNK_COLUMNS) + "WHERE c.id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, chunk_id);
    auto rows = collect_rows<ActivityChunk>(*stmt, read_chunk);
    if (!rows) return std::unexpected(rows.error());
    // The caller has just found this id in the same transaction, so a missing row is an error here
    // and not an ordinary empty result.
    if (rows->empty()) return err(fmt::format("no stored chunk of id {}", chunk_id));
    return rows->front();
}

// Fills nine consecutive parameters from `first` on. Both statements that use it list their
// columns in this order: the insert starts at 2, after chunk_start, and the update at 1, so a
// change of order has to be made in all three places.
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

Result<std::int64_t> insert_chunk(Connection& connection, std::int64_t project_row, const ActivityChunk& chunk) {
    auto stmt = connection.prepare(
        "INSERT INTO writing_chunks (chunk_start, key_count, writing_sum, writing_sum_sq, writing_count, "
        "unfocused_sum, unfocused_sum_sq, unfocused_count, writing_min, writing_max) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, chunk.chunk_start);
    bind_chunk_values(*stmt, chunk, 2);
    if (auto done = stmt->run(); !done) return std::unexpected(done.error());
    // Read before the context row goes in, because another insert on this connection can change
    // the last rowid.
    auto chunk_id = connection.last_insert_rowid();
    // Without this row the minute would be invisible to find_chunk, day_run_ms and load_chunks,
    // which all join through it.
    auto context = connection.prepare(
        "INSERT INTO writing_chunk_contexts (chunk_id, project_id, node_id, paragraph_id) VALUES (?, ?, NULL, NULL)");
    if (!context) return std::unexpected(context.error());
    context->bind_i64(1, chunk_id).bind_i64(2, project_row);
    if (auto done = context->run(); !done) return std::unexpected(done.error());
    return chunk_id;
}

// Adds the chunk's keys and counters to the stored ones and widens the stored extremes.
Result<void> add_to_chunk(Connection& connection, std::int64_t chunk_id, const ActivityChunk& added) {
    // The numbered parameters let ?8 and ?9 be used twice while being bound once. SQLite's
    // two-argument MIN and MAX give NULL when either side is NULL, so an unset extreme first takes
    // the new value; a stored minimum of 80 and a new one of 60 give 60.
    auto stmt = connection.prepare(
        "UPDATE writing_chunks SET key_count = key_count + ?1, writing_sum = COALESCE(writing_sum, 0) + ?2, "
        "writing_sum_sq = COALESCE(writing_sum_sq, 0) + ?3, writing_count = COALESCE(writing_count, 0) + ?4, "
        "unfocused_sum = COALESCE(unfocused_sum, 0) + ?5, unfocused_sum_sq = COALESCE(unfocused_sum_sq, 0) + ?6, "
        "unfocused_count = COALESCE(unfocused_count, 0) + ?7, writing_min = MIN(COALESCE(writing_min, ?8), ?8), "
        "writing_max = MAX(COALESCE(writing_max, ?9), ?9) WHERE id = ?10");
    if (!stmt) return std::unexpected(stmt.error());
    bind_chunk_values(*stmt, added, 1);
    stmt->bind_i64(10, chunk_id);
    return stmt->run();
}

// Adds the chunk's time per direction to the chunk's "o1_v1" row, made when missing.
Result<void> add_to_states(Connection& connection, std::int64_t chunk_id, const ActivityChunk& added) {
    // `excluded` is the row the insert would have made, so one statement covers both the first
    // store of a minute and later additions. The conflict target needs a unique key over chunk_id
    // and model_version.
    auto stmt = connection.prepare(
        "INSERT INTO writing_chunk_states (chunk_id, model_version, flow_ms, stress_ms, thinking_ms, normal_ms) "
        "VALUES (?, 'o1_v1', ?, ?, ?, ?) ON CONFLICT(chunk_id, model_version) DO UPDATE SET "
        "flow_ms = COALESCE(flow_ms, 0) + excluded.flow_ms, stress_ms = COALESCE(stress_ms, 0) + excluded.stress_ms, "
        "thinking_ms = COALESCE(thinking_ms, 0) + excluded.thinking_ms, "
        "normal_ms = COALESCE(normal_ms, 0) + excluded.normal_ms");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_i64(1, chunk_id)
        .bind_f64(2, added.flow_ms)
        .bind_f64(3, added.stress_ms)
        .bind_f64(4, added.thinking_ms)
        .bind_f64(5, added.normal_ms);
    return stmt->run();
}

// The day's longest run over the project's chunks of that local date; 0 when the date has
// no single local midnight.
Result<std::int64_t> day_run_ms(Connection& connection, std::int64_t project_row, const std::string& date) {
    // The run is counted afresh from the stored minutes, so the minute being saved must already be
    // inserted. A minute that fills a gap can join two runs, which adding to the old figure could
    // not show.
    auto parsed = parse_date(date);
    auto day_start = parsed ? local_midnight_ms(*parsed) : std::nullopt;
    if (!day_start) return 0;
    auto stmt = connection.prepare(
        "SELECT c.chunk_start FROM writing_chunks c JOIN writing_chunk_contexts x ON x.chunk_id = c.id "
        "WHERE x.project_id = ? AND c.chunk_start >= ? AND c.chunk_start < ? ORDER BY c.chunk_start");
    if (!stmt) return std::unexpected(stmt.error());
    // The window excludes its end, so a chunk starting exactly DAY_MS after midnight is left out.
    // The saturating sum keeps a date near the limit of the integer range from overflowing.
    stmt->bind_i64(1, project_row).bind_i64(2, *day_start).bind_i64(3, saturating_add(*day_start, DAY_MS));
    std::vector<std::int64_t> starts;
    while (true) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto start = stmt->read_i64(0);
        if (!start) return std::unexpected(start.error());
        starts.push_back(*start);
    }
    // The ORDER BY above supplies the sorted starts this count requires.
    return longest_continuous_run_ms(starts);
}

// Everything in `day` is an increment, but run_ms is already the figure for the whole day and
// therefore replaces the stored one. Passing a whole chunk for a minute that was partly stored
// would count its keys twice in the day.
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

// For the starts 0, 60000, 420000 and 900000, the third begins exactly 300000 after the second
// one's end and still continues the run, making 180000. The fourth begins 420000 after the third
// one's end and opens a new run of 60000, so the result is 180000. Gaps inside a run are not
// counted as writing time.
std::int64_t longest_continuous_run_ms(const std::vector<std::int64_t>& sorted_starts) {
    std::int64_t run = 0, longest = 0;
    std::optional<std::int64_t> previous_end;
    for (auto start : sorted_starts) {
        // Only a gap strictly longer than RUN_GAP_MS ends the run; the first chunk has no previous
        // end and cannot.
        if (previous_end && start > saturating_add(*previous_end, RUN_GAP_MS)) {
            longest = std::max(longest, run);
            run = 0;
        }
        run += CHUNK_MS;
        previous_end = saturating_add(start, CHUNK_MS);
    }
    // The last run is never closed inside the loop, so it is compared here; without any starts the
    // result is 0.
    return std::max(longest, run);
}

// Finds what the minute already holds, adds the difference, then refreshes the day and the streak.
// Each failure returns before the commit.
Result<Stored> save_chunk(const Pool& pool, std::string_view project_id, const ActivityChunk& chunk,
                          const runtime::Clock& clock, const StoredCopies& stored_copies) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    // Copies are kept per database file, because what was stored into one file says nothing about
    // what another holds.
    const auto copy = stored_copies.find(connection->file());
    const ActivityChunk* before = copy != stored_copies.end() ? &copy->second : nullptr;
    auto transaction = WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    // The chunk's own start decides the day, not the time of saving, so a minute saved after
    // midnight still goes to the day it began on.
    auto date = local_date(*connection, chunk.chunk_start);
    if (!date) return std::unexpected(date.error());
    // SQLite writes years before 0 with a leading minus sign; those are refused along with times
    // it gives no date for. The check comes before the first write.
    if (!*date || (*date)->starts_with('-')) return err(undatable_time_error("Chunk start", chunk.chunk_start));
    auto now_ms = clock.now_millis();
    auto project = find_or_create_project(*connection, project_uuid_bytes(project_id), now_ms);
    if (!project) return std::unexpected(project.error());

    auto stored = find_chunk(*connection, *project, chunk.chunk_start);
    if (!stored) return std::unexpected(stored.error());
    // A copy stored before counts only while the minute still holds it: a minute that holds
    // less (an older copy of the file put in its place, a log lost) is brought up to the
    // chunk's count, one that is gone is stored in full.
    std::optional<ActivityChunk> held;
    // The row is compared only when there is both an earlier copy and a stored minute; otherwise
    // there is nothing to check the copy against.
    if (before && *stored) {
        auto row = held_in_row(*connection, **stored);
        if (!row) return std::unexpected(row.error());
        // Example: the copy had 40 keys, the row has 25 and the chunk has 50. The row becomes the
        // base, 25 keys are added and the minute reaches 50. Had the row held 60, the copy would
        // stay the base and 10 would be added, making 70, which keeps the 20 that came from
        // elsewhere.
        if (row->key_count < before->key_count) held = *row;
    }
    // The base to subtract is the row when it holds less than the copy, the copy when the minute
    // still has it, and nothing when the minute is gone or no copy is known.
    const ActivityChunk* holds = held ? &*held : *stored ? before : nullptr;
    // An older copy than the one the minute holds: nothing to add.
    if (holds && chunk.key_count < holds->key_count) return Stored{connection->file()};
    const ActivityChunk added = holds ? added_since(chunk, *holds) : chunk;
    // The minute gains its writing time when it is first stored; keys typed into it again
    // (the clock set back onto it, another copy) add to what it holds.
    DayContribution day{0, added.key_count, added.flow_ms, added.stress_ms, added.thinking_ms, added.normal_ms};
    std::int64_t chunk_id = 0;
    // find_chunk ran inside this same write transaction, so its answer decides between inserting
    // and adding.
    if (!*stored) {
        auto inserted = insert_chunk(*connection, *project, added);
        if (!inserted) return std::unexpected(inserted.error());
        chunk_id = *inserted;
        day.writing_ms = CHUNK_MS;
    } else {
        chunk_id = **stored;
        if (auto updated = add_to_chunk(*connection, chunk_id, added); !updated)
            return std::unexpected(updated.error());
    }
    // Takes the same difference as the minute's row, so the times per direction grow in step with
    // its keys.
    if (auto states = add_to_states(*connection, chunk_id, added); !states) return std::unexpected(states.error());

    // Must follow the insert above, or a new minute would be missing from the day's run.
    auto run_ms = day_run_ms(*connection, *project, **date);
    if (!run_ms) return std::unexpected(run_ms.error());
    if (auto added = add_to_day(*connection, *project, **date, day, *run_ms); !added)
        return std::unexpected(added.error());
    // Must follow add_to_day: the streak counts daily rows, and the first minute of a day creates
    // that row.
    if (auto streak = streaks::update_after_store(*connection, *project, now_ms); !streak)
        return std::unexpected(streak.error());
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    // Asked after the commit, so the answer concerns the file the keys have actually gone into.
    return Stored{connection->file(), connection->file_still_at_path()};
}

// Both bounds are included, unlike the window of day_run_ms. An unknown project matches no row and
// gives an empty list, and a minute without an "o1_v1" states row comes back with zero times.
Result<std::vector<ActivityChunk>> load_chunks(const Pool& pool, std::string_view project_id, std::int64_t start,
                                               std::int64_t end) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto stmt = connection->prepare(std::string(CHUNK_COLUMNS) +
                                    "JOIN projects p ON p.id = x.project_id "
                                    "WHERE p.uuid = ? AND c.chunk_start >= ? AND c.chunk_start <= ? "
                                    "ORDER BY c.chunk_start");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_blob(1, project_uuid_bytes(project_id)).bind_i64(2, start).bind_i64(3, end);
    return collect_rows<ActivityChunk>(*stmt, read_chunk);
}

}  // namespace statistics_db::writing_chunks
