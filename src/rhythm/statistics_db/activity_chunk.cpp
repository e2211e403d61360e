/*
 * Builds an empty chunk whose last_active_at equals its start instead of the default 0.
 */
#include "statistics_db/activity_chunk.hpp"

namespace statistics_db {

ActivityChunk ActivityChunk::starting_at(std::int64_t minute_start) {
    ActivityChunk chunk;
    chunk.chunk_start = minute_start;
    chunk.last_active_at = minute_start;
    return chunk;
}

}  // namespace statistics_db
