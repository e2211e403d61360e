// One minute of one project's typing as the statistics database stores it: the row the
// writing-rhythm engine fills key by key.
#pragma once
#include <cstdint>
#include <limits>

namespace statistics_db {

struct ActivityChunk {
    std::int64_t chunk_start = 0;  // start of the wall-clock minute, ms since the Unix epoch
    std::int32_t key_count = 0;
    std::int64_t last_active_at = 0;  // ms of the latest key
    double writing_sum = 0.0;
    double writing_sum_sq = 0.0;
    double writing_min = std::numeric_limits<double>::max();
    double writing_max = 0.0;
    std::int32_t writing_count = 0;
    double unfocused_sum = 0.0;
    double unfocused_sum_sq = 0.0;
    double unfocused_min = std::numeric_limits<double>::max();
    double unfocused_max = 0.0;
    std::int32_t unfocused_count = 0;
    // Time of the minute booked to each rhythm direction, ms.
    double flow_ms = 0.0;
    double stress_ms = 0.0;
    double thinking_ms = 0.0;
    double normal_ms = 0.0;

    // A fresh chunk for the minute starting at `minute_start`.
    static ActivityChunk starting_at(std::int64_t minute_start);

    bool operator==(const ActivityChunk&) const = default;
};

}  // namespace statistics_db
