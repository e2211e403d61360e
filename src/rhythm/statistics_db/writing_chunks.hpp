// Per-minute writing chunks: storing one keeps the day's totals, its longest continuous run
// and the project's streak up to date in the same transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "statistics_db/activity_chunk.hpp"
#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace activity_db::writing_chunks {

// Adds the chunk's keys and counters to the project's minute, and to the day's totals,
// inserting the minute when it is new; answers the file it went into (Pool::file).
// `stored_before` is the copy of the same chunk that an earlier store added to `stored_in`:
// when that file is still the pool's, only what came since is added, and a copy with fewer
// keys than that one changes nothing; in another file the whole chunk is added. A minute the
// database cannot date is refused. Nothing remains of a store that fails, and a store whose
// file was removed or replaced meanwhile fails.
Result<std::uint64_t> save_chunk(const Pool& pool, std::string_view project_id, const ActivityChunk& chunk,
                                 const runtime::Clock& clock = runtime::system_clock(),
                                 const std::optional<ActivityChunk>& stored_before = std::nullopt,
                                 std::uint64_t stored_in = 0);

// The project's chunks with start <= chunk_start <= end, oldest first. Fields without a
// column read back as a fresh chunk has them (last_active_at = chunk_start).
Result<std::vector<ActivityChunk>> load_chunks(const Pool& pool, std::string_view project_id, std::int64_t start,
                                               std::int64_t end);

// The longest continuous run of sorted chunk starts: a chunk continues a run when it starts
// at most 5 minutes after the previous one's end; each chunk counts one minute.
std::int64_t longest_continuous_run_ms(const std::vector<std::int64_t>& sorted_starts);

}  // namespace activity_db::writing_chunks
