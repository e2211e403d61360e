/*
 * Turns key times into intervals, and intervals into two scores and a label. process_event takes a
 * key through the plugins' veto, the decay step and the interval transforms, then stores the
 * interval in history; until calibration_target intervals are there it only collects.
 * finalize_calibration sets the baseline, after which the window's mean and variation drive the
 * rules and the plugins reshape the result. Nothing here locks, so calls on one engine must not
 * overlap.
 */
#include "writing_rhythm/engine.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace writing_rhythm {

namespace {

struct Moments {
    double mean = 0.0;
    double cv = 0.0;  // population standard deviation / (1e-6 + mean)
};

// Doubles throughout: intervals may be as large as any u64.
template <class It>
Moments moments(It first, It last) {
    // An empty range would divide by zero; the callers pass at least one interval. For 100 and 300
    // the mean is 200, the deviation 100 and the cv about 0.5.
    const auto count = static_cast<double>(std::distance(first, last));
    double sum = 0.0;
    for (auto it = first; it != last; ++it) sum += static_cast<double>(*it);
    const double mean = sum / count;
    double squares = 0.0;
    for (auto it = first; it != last; ++it) {
        const double d = static_cast<double>(*it) - mean;
        squares += d * d;
    }
    return {mean, std::sqrt(squares / count) / (0.000001 + mean)};
}

double score_or_zero(const ScoreMap& scores, std::string_view key) {
    auto found = scores.find(key);
    // A plugin that drops a key or returns NaN thereby sets that score to 0, and no NaN reaches
    // the rules.
    if (found == scores.end() || std::isnan(found->second)) return 0.0;
    return found->second;
}

}  // namespace

WritingRhythmEventEngine::WritingRhythmEventEngine(std::size_t size) : window_size(size) {}

template <class Fn>
void WritingRhythmEventEngine::each_plugin(Fn&& fn) {
    auto detached = std::exchange(plugins, {});
    struct Reattach {
        WritingRhythmEventEngine& engine;
        std::vector<std::unique_ptr<WritingRhythmPlugin>>& list;
        // Runs also when a hook throws, so the list is not lost. Anything a plugin put into
        // engine.plugins meanwhile is replaced.
        ~Reattach() { engine.plugins = std::move(list); }
    } reattach{*this, detached};
    for (auto& plugin : detached) fn(*plugin);
}

void WritingRhythmEventEngine::process_event(std::uint64_t now_ms) {
    // Counts the first key and vetoed ones too, so the baseline refresh follows keys seen, not
    // intervals kept.
    ++event_count;
    if (!last_event_ms) {
        last_event_ms = now_ms;
        last_decay_ms = now_ms;
        return;
    }
    bool accepted = true;
    // After the first veto the remaining plugins are not asked.
    each_plugin([&](WritingRhythmPlugin& p) { accepted = accepted && p.accept_event(*this, now_ms); });
    if (!accepted) {
        // The time moves on though the key is dropped. With a 50 ms filter, keys at 0, 30 and 60
        // lose both later ones, so a held key stays out.
        last_event_ms = now_ms;
        return;
    }
    update_state_decay(now_ms, true);
    // An engine without the minimum-interval filter may see time go back: no negative gap.
    const std::uint64_t previous = *last_event_ms;
    std::optional<std::uint64_t> interval = now_ms >= previous ? now_ms - previous : 0;
    last_event_ms = now_ms;
    each_plugin([&](WritingRhythmPlugin& p) {
        // Once a plugin returns no interval, the later ones are skipped and the key leaves no
        // trace in history or window.
        if (interval) interval = p.transform_interval(*this, *interval);
    });
    if (!interval) return;

    if (history.size() >= HISTORY_CAPACITY) history.pop_front();
    history.push_back(*interval);
    if (!is_calibrated) {
        if (history.size() >= calibration_target) finalize_calibration();
        return;
    }
    if (event_count % BASELINE_EVERY == 0) refresh_baseline();
    if (!window.empty() && window.size() >= window_size) window.pop_front();
    window.push_back(*interval);
    if (window.size() < MIN_WINDOW) return;

    const auto [mean, cv] = moments(window.begin(), window.end());
    apply_window_rules(mean, cv);
    state_score_pass();
    each_plugin([&](WritingRhythmPlugin& p) {
        std::tie(writing_score, unfocused_score) = p.postprocess_scores(*this, writing_score, unfocused_score);
    });
    const std::string label = get_status_string();
    each_plugin([&](WritingRhythmPlugin& p) { p.on_dynamics_update(*this, label, mean, cv); });
}

void WritingRhythmEventEngine::refresh_baseline() {
    const std::size_t span = std::min(BASELINE_SPAN, history.size());
    const auto [mean, cv] = moments(history.end() - static_cast<std::ptrdiff_t>(span), history.end());
    // A baseline of 400 and a recent mean of 300 give 385, so the baseline follows a change of
    // pace slowly.
    baseline_mu = 0.85 * baseline_mu + 0.15 * mean;
    baseline_cv = 0.85 * baseline_cv + 0.15 * cv;
}

void WritingRhythmEventEngine::apply_window_rules(double mean, double cv) {
    // With a baseline of 400 and the default rules, writing rises for a mean below 360 with a cv
    // below 0.3, and the unfocused rule applies for a mean above 600 or a cv above 1.1. In
    // between, both scores decay.
    if (mean < baseline_mu * writing.mu_limit && cv < writing.cv_limit) {
        writing_score = std::min(writing_score + writing.step, 100.0);
        unfocused_score = std::max(unfocused_score - 20.0, 0.0);
    } else {
        writing_score = std::max(writing_score - writing.decay, 0.0);
    }
    if (mean > baseline_mu * unfocused.mu_limit || cv > unfocused.cv_limit) {
        // While writing is at or above the threshold a bad window only lowers it; unfocused starts
        // to rise once writing has sunk below.
        if (writing_score < status_threshold) unfocused_score = std::min(unfocused_score + unfocused.step, 100.0);
        writing_score = std::max(writing_score - 10.0, 0.0);
    } else {
        unfocused_score = std::max(unfocused_score - unfocused.decay, 0.0);
    }
}

void WritingRhythmEventEngine::state_score_pass() {
    ScoreMap scores{{"writing", writing_score}, {"unfocused", unfocused_score}};
    each_plugin([&](WritingRhythmPlugin& p) { scores = p.postprocess_state_scores(*this, std::move(scores)); });
    writing_score = score_or_zero(scores, "writing");
    unfocused_score = score_or_zero(scores, "unfocused");
}

// Both kinds of call move last_decay_ms, so their times must come from one clock.
void WritingRhythmEventEngine::update_state_decay(std::uint64_t now_ms, bool on_event) {
    if (!last_decay_ms) {
        last_decay_ms = now_ms;
        return;
    }
    const std::uint64_t previous = std::exchange(*last_decay_ms, now_ms);
    if (on_event) {
        unfocused_score = std::max(unfocused_score - 2.0 * unfocused.decay, 0.0);
    } else {
        // With the default rules a pause of 2 seconds adds 30 to unfocused and takes 6 from
        // writing.
        const double seconds = now_ms > previous ? static_cast<double>(now_ms - previous) / 1000.0 : 0.0;
        unfocused_score = std::min(unfocused_score + unfocused.step * seconds, 100.0);
        writing_score = std::max(writing_score - writing.decay * seconds, 0.0);
    }
    state_score_pass();
}

void WritingRhythmEventEngine::finalize_calibration() {
    if (history.empty()) return;
    const auto [mean, cv] = moments(history.begin(), history.end());
    baseline_mu = mean;
    baseline_cv = cv;
    window.clear();
    // The window starts with the latest calibration intervals, so scoring can begin at the next
    // accepted key.
    const std::size_t keep = std::min(window_size, history.size());
    window.assign(history.end() - static_cast<std::ptrdiff_t>(keep), history.end());
    is_calibrated = true;
    event_count = 0;
    const std::string label = get_status_string();
    each_plugin([&](WritingRhythmPlugin& p) { p.on_dynamics_update(*this, label, baseline_mu, baseline_cv); });
}

std::string WritingRhythmEventEngine::get_status_string() const {
    if (!is_calibrated) return "Searching";
    if (unfocused_score >= 99.0) return "Idle";
    const bool writing_high = writing_score >= status_threshold;
    const bool unfocused_high = unfocused_score >= status_threshold;
    // On a tie the label is "Writing".
    if (writing_high && unfocused_high) return unfocused_score > writing_score ? "Unfocused" : "Writing";
    if (writing_high) return "Writing";
    if (unfocused_high) return "Unfocused";
    return "Thinking";
}

}  // namespace writing_rhythm
