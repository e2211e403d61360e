/*
 * Helpers around the status record: its JSON form, the test for whether a change is worth sending,
 * and two numeric functions. The JSON writer passes its floating-point fields through
 * finite_number, which the chunk's JSON form uses too. None of the functions keeps state, so they
 * can be called in any order.
 */
#include "writing_rhythm/status.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/value.hpp"

namespace writing_rhythm {

json::Value finite_number(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

json::Value to_json(const WritingRhythmStatus& s) {
    json::Value out = json::Value::object();
    out["writing_score"] = finite_number(s.writing_score);
    out["unfocused_score"] = finite_number(s.unfocused_score);
    out["saliency"] = finite_number(s.saliency);
    out["l1_status"] = s.l1_status;
    out["d1_status"] = s.d1_status;
    out["r_current"] = s.r_current;
    out["w_current"] = s.w_current;
    out["w_limit"] = s.w_limit;
    out["calib_progress"] = s.calib_progress;
    out["is_calibrated"] = s.is_calibrated;
    out["event_count"] = s.event_count;
    out["session_key_count"] = s.session_key_count;
    out["daily_key_count"] = s.daily_key_count;
    return out;
}

bool same_for_ui(const WritingRhythmStatus& sent, const WritingRhythmStatus& now) {
    // A NaN on either side makes the comparison false, so such a status counts as changed.
    auto close = [](double a, double b) { return std::abs(a - b) < 0.5; };
    return close(sent.writing_score, now.writing_score) && close(sent.unfocused_score, now.unfocused_score) &&
           close(sent.saliency, now.saliency) && sent.l1_status == now.l1_status && sent.d1_status == now.d1_status &&
           sent.r_current == now.r_current && sent.w_current == now.w_current && sent.w_limit == now.w_limit &&
           sent.calib_progress == now.calib_progress && sent.is_calibrated == now.is_calibrated &&
           sent.session_key_count == now.session_key_count && sent.daily_key_count == now.daily_key_count;
}

std::int32_t saturating_i32(double value) {
    if (std::isnan(value)) return 0;
    // Converting a double outside the target's range is undefined behaviour, so both limits are
    // handled before the cast; infinities end here too.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

double saliency(double w, double u) {
    // Scores of 60 and 20 give 60 + 0.5 × 40 − 16 = 64; scores of 50 and 100 give 50 − 80 − 30 =
    // −60, clamped to 0.
    const double raw = w + 0.5 * std::max(0.0, 100.0 - std::max(w, u)) - 0.8 * u - (u > 99.0 ? 0.3 * u : 0.0);
    return std::clamp(raw, 0.0, 100.0);
}

}  // namespace writing_rhythm
