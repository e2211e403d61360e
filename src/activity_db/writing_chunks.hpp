// Per-minute writing chunks: storing one keeps the day's totals, its longest continuous run
// and the project's streak up to date in the same transaction.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "activity_db/pool.hpp"
#include "extensions/writing_rhythm/engine/types.hpp"
#include "runtime/clock.hpp"
#include "util/result.hpp"

namespace activity_db::writing_chunks {

using extensions::writing_rhythm::ActivityChunk;

// Inserts the chunk of the project's minute, or overwrites it with newer values, adding
// only the difference to the day's totals; a copy with fewer keys than the stored one
// changes nothing. A minute the database cannot date (outside the local years 0000-9999)
// is refused. Nothing remains of a store that fails.
Result<void> save_chunk(const Pool& pool, std::string_view project_id, ActivityChunk chunk,
                        const runtime::Clock& clock = runtime::system_clock());

// The project's chunks with start <= chunk_start <= end, oldest first. Fields without a
// column read back as a fresh chunk has them (last_active_at = chunk_start).
Result<std::vector<ActivityChunk>> load_chunks(const Pool& pool, std::string_view project_id, std::int64_t start,
                                               std::int64_t end);

// The longest continuous run of sorted chunk starts: a chunk continues a run when it starts
// at most 5 minutes after the previous one's end; each chunk counts one minute.
std::int64_t longest_continuous_run_ms(const std::vector<std::int64_t>& sorted_starts);

}  // namespace activity_db::writing_chunks
