// The writing-rhythm status record sent to the UI as "wr-status-update".
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace writing_rhythm {

struct WritingRhythmStatus {
    double writing_score = 0.0;
    double unfocused_score = 0.0;
    double saliency = 0.0;  // 0 to 100
    std::string l1_status;  // the event engine's label
    std::string d1_status;  // the D1 direction
    std::int32_t r_current = 0;
    std::int32_t w_current = 0;
    std::int32_t w_limit = 0;
    std::int32_t calib_progress = 0;  // percent
    bool is_calibrated = false;
    std::int32_t event_count = 0;
    std::int32_t session_key_count = 0;
    std::int32_t daily_key_count = 0;

    bool operator==(const WritingRhythmStatus&) const = default;
};

// A number for the UI's JSON: a value that is not finite is null.
nlohmann::ordered_json finite_number(double value);

// The 13 keys in order; a value that is not finite is written as null.
nlohmann::ordered_json to_json(const WritingRhythmStatus& status);

// Whether the decay loop may skip sending `now` after `sent`: scores and saliency within 0.5,
// everything else but the event count equal.
bool same_for_ui(const WritingRhythmStatus& sent, const WritingRhythmStatus& now);

// Truncation toward zero, saturating at the i32 limits; NaN gives 0.
std::int32_t saturating_i32(double value);

// w + 0.5 × max(0, 100 − max(w, u)) − 0.8 × u − (0.3 × u when u > 99), clamped to 0..100.
double saliency(double writing, double unfocused);

}  // namespace writing_rhythm
