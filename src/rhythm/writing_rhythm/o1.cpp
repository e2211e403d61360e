/*
 * Rates a span of minute chunks by two means, of writing and unfocused scores, and by how many
 * chunks hold keys. Fewer than three such chunks end the work early as "Idle"; otherwise the
 * indices are computed first and the label is then read off them.
 */
#include "writing_rhythm/o1.hpp"

#include <algorithm>

namespace writing_rhythm {

O1StateResult calculate_o1_state(std::span<const ActivityChunk> chunks) {
    const auto active = static_cast<std::int32_t>(
        std::count_if(chunks.begin(), chunks.end(), [](const ActivityChunk& c) { return c.key_count > 0; }));
    if (active < 3) return {"Idle", active, 0.0, 0.0, 0.0};
    double writing = 0.0, writing_keys = 0.0, unfocused = 0.0, unfocused_keys = 0.0;
    for (const auto& c : chunks) {
        writing += c.writing_sum;
        writing_keys += c.writing_count;
        unfocused += c.unfocused_sum;
        unfocused_keys += c.unfocused_count;
    }
    // The tiny addend makes a window without scored keys give 0 instead of NaN.
    const double avg_w = writing / (writing_keys + 1e-9);
    const double avg_u = unfocused / (unfocused_keys + 1e-9);
    const double share = active / 15.0;  // the window's 15 minutes
    O1StateResult result{"", active, ((100.0 - avg_u) / 100.0) * avg_w * share,
                         share * std::max(0.0, 100.0 - std::max(avg_w, avg_u)), avg_u};
    // Fifteen active minutes with means 50 and 10 give a flow depth of 0.9 × 50 × 1 = 45, so
    // "Zone".
    if (avg_u <= 20.0 && result.flow_depth_index >= 35.0)
        result.o1_state = "Zone";
    else if (avg_u <= 20.0 && result.flow_depth_index < 35.0 && result.thinking_index >= 40.0)
        result.o1_state = "DeliberateThinking";
    else if (avg_u >= 30.0)
        result.o1_state = "Fatigue";
    else
        result.o1_state = "Routine";
    return result;
}

}  // namespace writing_rhythm
