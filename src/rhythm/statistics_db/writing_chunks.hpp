// Per-minute writing chunks: storing one keeps the day's totals, its longest continuous run
// and the project's streak up to date in the same transaction.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "statistics_db/activity_chunk.hpp"
#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace statistics_db::writing_chunks {

// The copies of one chunk stored so far, by the pool's file (Pool::file) each went into.
using StoredCopies = std::map<std::uint64_t, ActivityChunk>;

// Where a store went: the pool's file, and whether that file is still the one at the path
// (removed, replaced or overwritten meanwhile, no one will find the keys there).
struct Stored {
    std::uint64_t file = 0;
    bool at_path = true;
};

// Adds the chunk's keys and counters to the project's minute, and to the day's totals,
// inserting the minute when it is new. When `stored` holds a copy of the same chunk stored
// before into the file the pool uses, only what came since is added, and a copy with fewer
// keys than that one changes nothing; into any other file the whole chunk is added. A stored
// copy counts only while the minute holds it: a minute holding fewer keys is brought up to
// the chunk's, a minute gone is stored in full. A minute
// the database cannot date is refused. Nothing remains of a store that fails.
Result<Stored> save_chunk(const Pool& pool, std::string_view project_id, const ActivityChunk& chunk,
                          const runtime::Clock& clock = runtime::system_clock(), const StoredCopies& stored = {});

// The project's chunks with start <= chunk_start <= end, oldest first. Fields without a
// column read back as a fresh chunk has them (last_active_at = chunk_start).
Result<std::vector<ActivityChunk>> load_chunks(const Pool& pool, std::string_view project_id, std::int64_t start,
                                               std::int64_t end);

// The longest continuous run of sorted chunk starts: a chunk continues a run when it starts
// at most 5 minutes after the previous one's end; each chunk counts one minute.
std::int64_t longest_continuous_run_ms(const std::vector<std::int64_t>& sorted_starts);

}  // namespace statistics_db::writing_chunks
