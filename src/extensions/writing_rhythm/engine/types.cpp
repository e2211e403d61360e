/*
 * Starts activity chunks and turns them into JSON objects. The sums, extremes and durations pass
 * through one helper that guards against non-finite values, while counts and timestamps are
 * written directly.
 */
#include "extensions/writing_rhythm/engine/types.hpp"

#include <cmath>

#include "json/value.hpp"

namespace extensions::writing_rhythm {

// Both timestamps begin at the same moment, so a new chunk spans no time yet.
ActivityChunk ActivityChunk::starting_at(std::int64_t minute_start) {
    ActivityChunk chunk;
    chunk.chunk_start = minute_start;
    chunk.last_active_at = minute_start;
    return chunk;
}

namespace {
// JSON has no form for NaN or infinity. Writing null keeps the key present, so a reader must
// accept null wherever this helper is used.
json::Value number(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }
}  // namespace

json::Value to_json(const ActivityChunk& chunk) {
    json::Value out = json::Value::object();
    out["chunk_start"] = chunk.chunk_start;
    out["key_count"] = chunk.key_count;
    out["last_active_at"] = chunk.last_active_at;
    out["writing_sum"] = number(chunk.writing_sum);
    out["writing_sum_sq"] = number(chunk.writing_sum_sq);
    out["writing_min"] = number(chunk.writing_min);
    out["writing_max"] = number(chunk.writing_max);
    out["writing_count"] = chunk.writing_count;
    out["unfocused_sum"] = number(chunk.unfocused_sum);
    out["unfocused_sum_sq"] = number(chunk.unfocused_sum_sq);
    out["unfocused_min"] = number(chunk.unfocused_min);
    out["unfocused_max"] = number(chunk.unfocused_max);
    out["unfocused_count"] = chunk.unfocused_count;
    out["flow_ms"] = number(chunk.flow_ms);
    out["stress_ms"] = number(chunk.stress_ms);
    out["thinking_ms"] = number(chunk.thinking_ms);
    out["normal_ms"] = number(chunk.normal_ms);
    return out;
}

}  // namespace extensions::writing_rhythm
