/*
 * Implements three plugin hooks: a veto on keys that follow too closely, and two smoothers for
 * scores and persona weights. Each smoother blends the incoming map with its own previous output,
 * so its memory holds smoothed values. A first or disabled call only seeds that memory and passes
 * the input through.
 */
#include "writing_rhythm/builtin_plugins.hpp"

#include <algorithm>
#include <cmath>

#include "writing_rhythm/engine.hpp"

namespace writing_rhythm {

bool MinIntervalFilterPlugin::accept_event(const WritingRhythmEventEngine& engine, std::uint64_t now_ms) {
    if (!engine.last_event_ms) return true;
    const std::uint64_t last = *engine.last_event_ms;
    // A clock that went back counts as no gap; the plain unsigned subtraction would wrap to a huge
    // one and accept the key.
    const std::uint64_t elapsed = now_ms > last ? now_ms - last : 0;
    return elapsed >= min_interval_ms;
}

ScoreMap StateStabilizerPlugin::postprocess_state_scores(const WritingRhythmEventEngine&, ScoreMap scores) {
    if (!enabled || previous_scores.empty()) {
        previous_scores = scores;
        return scores;
    }
    ScoreMap out;
    for (const auto& [key, value] : scores) {
        auto found = previous_scores.find(key);
        const double previous = found == previous_scores.end() ? value : found->second;
        // With base_alpha 0.15 a change of 10 gives alpha 0.235 and moves 2.35 points, while a
        // change of 100 passes whole.
        const double alpha = base_alpha + (1.0 - base_alpha) * std::abs(value - previous) / 100.0;
        out.emplace(key, previous + alpha * (value - previous));
    }
    previous_scores = out;
    return out;
}

std::map<std::string, double> PersonaStabilizerPlugin::postprocess_weights(const WritingRhythmEventEngine&,
                                                                           std::map<std::string, double> weights) {
    if (!enabled || weights.empty() || previous_weights.empty()) {
        previous_weights = weights;
        return weights;
    }
    double strongest = 0.0;
    for (const auto& [key, weight] : weights)
        if (!std::isnan(weight)) strongest = std::max(strongest, weight);
    double alpha;
    // Between the bounds alpha falls linearly: a strongest weight of 0.3 gives 0.225.
    if (strongest > 0.4)
        alpha = 0.05;
    else if (strongest < 0.2)
        alpha = 0.4;
    else
        alpha = 0.4 - (strongest - 0.2) * (0.35 / 0.2);

    std::map<std::string, double> out;
    double total = 0.0;
    for (const auto& [key, weight] : weights) {
        auto found = previous_weights.find(key);
        const double previous = found == previous_weights.end() ? 0.0 : found->second;
        const double smoothed = (1.0 - alpha) * previous + alpha * weight;
        out.emplace(key, smoothed);
        total += smoothed;
    }
    // Keeps the division defined when the weights sum to zero.
    total += 0.000000001;
    for (auto& [key, value] : out) value /= total;
    previous_weights = out;
    return out;
}

}  // namespace writing_rhythm
