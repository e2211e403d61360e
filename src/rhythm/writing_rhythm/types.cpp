/*
 * Adds single keys to a minute's chunk and writes the chunk as JSON. A key raises the count and
 * the last-active time, feeds the engine's two current scores into separate running totals, and
 * books time to one of four direction buckets. The engines are only read here, so they must have
 * handled the key beforehand.
 */
#include "writing_rhythm/types.hpp"

#include <algorithm>
#include <cmath>

#include "json/value.hpp"
#include "writing_rhythm/d1.hpp"
#include "writing_rhythm/engine.hpp"
#include "writing_rhythm/status.hpp"

namespace writing_rhythm {

namespace {

// Scores of 0 and below, and NaN, leave the five fields of their kind alone.
void add_score(double score, double& sum, double& sum_sq, double& min, double& max, std::int32_t& count) {
    // Written as a negated comparison because NaN fails every ordering test and so returns here as
    // well.
    if (!(score > 0.0)) return;
    sum += score;
    // Sum, sum of squares and count are enough to derive a variance later: scores 40 and 60 give
    // 100, 5200 and 2, so 2600 − 50² = 100.
    sum_sq += score * score;
    min = std::min(min, score);
    max = std::max(max, score);
    ++count;
}

}  // namespace

void add_key(ActivityChunk& chunk, std::int64_t timestamp, const WritingRhythmEventEngine& engine,
             const D1CognitiveEngine& d1) {
    // Counted whatever the scores are, so key_count can exceed writing_count; a mean score must
    // divide by the count of its own kind.
    ++chunk.key_count;
    chunk.last_active_at = timestamp;
    add_score(engine.writing_score, chunk.writing_sum, chunk.writing_sum_sq, chunk.writing_min, chunk.writing_max,
              chunk.writing_count);
    add_score(engine.unfocused_score, chunk.unfocused_sum, chunk.unfocused_sum_sq, chunk.unfocused_min,
              chunk.unfocused_max, chunk.unfocused_count);
    const std::string_view direction = d1.get_d1_direction();
    // The reference picks the field to change; a direction other than the three named ones falls
    // to normal_ms.
    double& bucket = direction == "Flow"       ? chunk.flow_ms
                     : direction == "Stress"   ? chunk.stress_ms
                     : direction == "Thinking" ? chunk.thinking_ms
                                               : chunk.normal_ms;
    bucket += 100.0;
}

json::Value to_json(const ActivityChunk& chunk) {
    json::Value out = json::Value::object();
    out["chunk_start"] = chunk.chunk_start;
    out["key_count"] = chunk.key_count;
    out["last_active_at"] = chunk.last_active_at;
    out["writing_sum"] = finite_number(chunk.writing_sum);
    out["writing_sum_sq"] = finite_number(chunk.writing_sum_sq);
    out["writing_min"] = finite_number(chunk.writing_min);
    out["writing_max"] = finite_number(chunk.writing_max);
    out["writing_count"] = chunk.writing_count;
    out["unfocused_sum"] = finite_number(chunk.unfocused_sum);
    out["unfocused_sum_sq"] = finite_number(chunk.unfocused_sum_sq);
    out["unfocused_min"] = finite_number(chunk.unfocused_min);
    out["unfocused_max"] = finite_number(chunk.unfocused_max);
    out["unfocused_count"] = chunk.unfocused_count;
    out["flow_ms"] = finite_number(chunk.flow_ms);
    out["stress_ms"] = finite_number(chunk.stress_ms);
    out["thinking_ms"] = finite_number(chunk.thinking_ms);
    out["normal_ms"] = finite_number(chunk.normal_ms);
    return out;
}

}  // namespace writing_rhythm
