// The small built-in plugins of the rhythm engine: the key-repeat filter and the two
// stabilisers.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "writing_rhythm/plugin.hpp"

namespace writing_rhythm {

// Drops events closer than min_interval_ms to the previous one (key repeat, chords).
class MinIntervalFilterPlugin final : public WritingRhythmPlugin {
public:
    explicit MinIntervalFilterPlugin(std::uint64_t min_interval_ms) : min_interval_ms(min_interval_ms) {}
    bool accept_event(const WritingRhythmEventEngine& engine, std::uint64_t now_ms) override;

    std::uint64_t min_interval_ms;
};

// Smooths the scores: small changes are damped strongly, large ones pass almost at once.
class StateStabilizerPlugin final : public WritingRhythmPlugin {
public:
    StateStabilizerPlugin(bool enabled, double base_alpha) : base_alpha(base_alpha), enabled(enabled) {}
    ScoreMap postprocess_state_scores(const WritingRhythmEventEngine& engine, ScoreMap scores) override;

    ScoreMap previous_scores;
    double base_alpha;
    bool enabled;
};

// Smooths persona weights by how dominant the strongest one is.
class PersonaStabilizerPlugin final : public WritingRhythmPlugin {
public:
    explicit PersonaStabilizerPlugin(bool enabled) : enabled(enabled) {}
    std::map<std::string, double> postprocess_weights(const WritingRhythmEventEngine& engine,
                                                      std::map<std::string, double> weights) override;

    std::map<std::string, double> previous_weights;
    bool enabled;
};

}  // namespace writing_rhythm
