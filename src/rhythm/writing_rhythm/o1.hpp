// The O1 state: the flow state of the last stretch of minutes ("Zone", "DeliberateThinking",
// "Fatigue", "Routine" or "Idle"), derived from the stored chunks of a 15-minute window.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "writing_rhythm/types.hpp"

namespace writing_rhythm {

struct O1StateResult {
    std::string o1_state;
    std::int32_t active_minutes = 0;  // chunks with at least one key
    double flow_depth_index = 0.0;
    double thinking_index = 0.0;
    double stress_index = 0.0;  // the mean unfocused score

    bool operator==(const O1StateResult&) const = default;
};

O1StateResult calculate_o1_state(std::span<const ActivityChunk> chunks);

}  // namespace writing_rhythm
