// How the writing-rhythm engine sums up a minute of typing into the statistics database's
// chunk, and the chunk's JSON form.
#pragma once
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "statistics_db/activity_chunk.hpp"

namespace writing_rhythm {

class WritingRhythmEventEngine;
class D1CognitiveEngine;

using ActivityChunk = statistics_db::ActivityChunk;

// Adds one key at `timestamp` to the chunk, with the scores the event engine holds after it
// and the direction of the D1 engine; every key books 100 ms to that direction.
void add_key(ActivityChunk& chunk, std::int64_t timestamp, const WritingRhythmEventEngine& engine,
             const D1CognitiveEngine& d1);

// The compact JSON form: the 17 fields in declaration order; a value that is not finite
// is written as null.
nlohmann::ordered_json to_json(const ActivityChunk& chunk);

}  // namespace writing_rhythm
