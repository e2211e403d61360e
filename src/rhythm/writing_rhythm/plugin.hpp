// The plugin interface of the rhythm event engine: six hooks, each with a default that leaves
// the event, the interval, the scores and the engine as they are.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace writing_rhythm {

class WritingRhythmEventEngine;

// Scores by name ("writing", "unfocused"); a missing key reads as 0.
using ScoreMap = std::map<std::string, double, std::less<>>;

class WritingRhythmPlugin {
public:
    virtual ~WritingRhythmPlugin() = default;

    // false vetoes the event before anything else changes.
    virtual bool accept_event(const WritingRhythmEventEngine& engine, std::uint64_t now_ms);
    // None drops the measured interval.
    virtual std::optional<std::uint64_t> transform_interval(const WritingRhythmEventEngine& engine,
                                                            std::uint64_t interval_ms);
    virtual std::pair<double, double> postprocess_scores(const WritingRhythmEventEngine& engine, double writing,
                                                         double unfocused);
    // The engine has no pass for it; only callers that smooth weights themselves use it.
    virtual std::map<std::string, double> postprocess_weights(const WritingRhythmEventEngine& engine,
                                                              std::map<std::string, double> weights);
    virtual ScoreMap postprocess_state_scores(const WritingRhythmEventEngine& engine, ScoreMap scores);
    // After each evaluated event and when calibration ends; may retune the engine.
    virtual void on_dynamics_update(WritingRhythmEventEngine& engine, std::string_view status, double mean, double cv);
};

}  // namespace writing_rhythm
