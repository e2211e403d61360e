/*
 * The neutral base of the plugin hooks: a plugin overrides just those it needs, and the rest hand
 * their input back or do nothing.
 */
#include "writing_rhythm/plugin.hpp"

namespace writing_rhythm {

bool WritingRhythmPlugin::accept_event(const WritingRhythmEventEngine&, std::uint64_t) { return true; }

std::optional<std::uint64_t> WritingRhythmPlugin::transform_interval(const WritingRhythmEventEngine&,
                                                                     std::uint64_t interval_ms) {
    // The value is wrapped even when it is 0, so a zero interval is not mistaken for a dropped
    // one.
    return interval_ms;
}

std::pair<double, double> WritingRhythmPlugin::postprocess_scores(const WritingRhythmEventEngine&, double writing,
                                                                  double unfocused) {
    return {writing, unfocused};
}

std::map<std::string, double> WritingRhythmPlugin::postprocess_weights(const WritingRhythmEventEngine&,
                                                                       std::map<std::string, double> weights) {
    // Returning the by-value parameter moves the map out without copying it.
    return weights;
}

ScoreMap WritingRhythmPlugin::postprocess_state_scores(const WritingRhythmEventEngine&, ScoreMap scores) {
    return scores;
}

void WritingRhythmPlugin::on_dynamics_update(WritingRhythmEventEngine&, std::string_view, double, double) {}

}  // namespace writing_rhythm
