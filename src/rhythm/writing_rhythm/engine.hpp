// The rhythm event engine: turns key timestamps into a writing and an unfocused score (0 to
// 100) and a label. It learns the writer's pace from the first accepted intervals, then judges
// a sliding window of recent intervals against that baseline, which it keeps adapting.
// Plugins, run in list order, may veto events, reshape scores and retune the rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "writing_rhythm/plugin.hpp"

namespace writing_rhythm {

// One score's rules: a rise needs a window mean below mu_limit × baseline and a variation
// below cv_limit; step and decay are the points a rise adds and a fall removes (per second in
// the time-based decay).
struct RhythmStateConfig {
    double mu_limit = 0.0;
    double cv_limit = 0.0;
    double step = 0.0;
    double decay = 0.0;

    bool operator==(const RhythmStateConfig&) const = default;
};

class WritingRhythmEventEngine {
public:
    static constexpr std::size_t HISTORY_CAPACITY = 500;
    static constexpr std::size_t BASELINE_SPAN = 200;    // intervals of each baseline refresh
    static constexpr std::uint64_t BASELINE_EVERY = 50;  // events between refreshes
    static constexpr std::size_t MIN_WINDOW = 5;

    explicit WritingRhythmEventEngine(std::size_t window_size);
    WritingRhythmEventEngine(WritingRhythmEventEngine&&) noexcept = default;
    WritingRhythmEventEngine& operator=(WritingRhythmEventEngine&&) noexcept = default;

    // One key event at now_ms on the caller's clock.
    void process_event(std::uint64_t now_ms);
    // The time-based decay: on_event for the small step of each accepted key, otherwise the
    // per-second decay of a pause.
    void update_state_decay(std::uint64_t now_ms, bool on_event);
    void finalize_calibration();
    // "Searching", "Idle", "Writing", "Unfocused" or "Thinking".
    std::string get_status_string() const;

    std::optional<std::uint64_t> last_event_ms;
    std::optional<std::uint64_t> last_decay_ms;
    std::deque<std::uint64_t> window;
    std::deque<std::uint64_t> history;
    std::vector<std::unique_ptr<WritingRhythmPlugin>> plugins;
    std::map<std::string, double> persona_weights;  // the persona plugin's; the engine never reads it
    std::size_t window_size;
    double baseline_mu = 400.0;
    double baseline_cv = 0.5;
    double writing_score = 0.0;
    double unfocused_score = 0.0;
    std::uint64_t event_count = 0;
    std::size_t calibration_target = 100;
    RhythmStateConfig writing{0.9, 0.3, 15.0, 3.0};
    RhythmStateConfig unfocused{1.5, 1.1, 15.0, 3.0};
    double status_threshold = 60.0;
    bool is_calibrated = false;

private:
    // Runs fn(plugin) for each plugin in order on a detached list, so a plugin sees (and may
    // change) an engine without plugins; the list is attached again afterwards.
    template <class Fn>
    void each_plugin(Fn&& fn);
    void state_score_pass();
    void refresh_baseline();
    void apply_window_rules(double mean, double cv);
};

}  // namespace writing_rhythm
