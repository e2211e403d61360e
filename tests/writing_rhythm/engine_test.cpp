/*
 * Feeds timestamps to the rhythm engine and follows each interval through the plugin filter, the
 * history, the calibration of the baseline, the score rules and the status label. Time comes in
 * only as an argument, so the tests never wait and repeat exactly. Some tests calibrate with a run
 * of events; others set the public fields directly to start from a chosen state.
 */
#include "writing_rhythm/engine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "writing_rhythm/builtin_plugins.hpp"

using namespace writing_rhythm;

namespace {

// Records which hooks ran; accepts everything.
struct Recorder final : WritingRhythmPlugin {
    // Not owned: the engine owns the plugin, so the log lives in the test and has to be declared
    // before the engine.
    std::vector<std::string>* calls;
    explicit Recorder(std::vector<std::string>* c) : calls(c) {}
    bool accept_event(const WritingRhythmEventEngine& e, std::uint64_t) override {
        // Tells whether the engine still holds its plugin list while a hook runs. It is empty
        // during the pass, so a plugin cannot reach the others through the engine.
        calls->push_back(e.plugins.empty() ? "accept:detached" : "accept:attached");
        return true;
    }
    void on_dynamics_update(WritingRhythmEventEngine&, std::string_view status, double, double) override {
        calls->push_back("dynamics:" + std::string(status));
    }
};

// The plugins are held by unique_ptr, so the engine can be moved out of here but not copied.
WritingRhythmEventEngine filtered_engine() {
    WritingRhythmEventEngine engine(15);
    engine.plugins.push_back(std::make_unique<MinIntervalFilterPlugin>(50));
    return engine;
}

// An engine just calibrated on `count` intervals of `interval` ms, last event at the returned time.
std::uint64_t calibrate(WritingRhythmEventEngine& engine, std::uint64_t interval, std::size_t count = 100) {
    // The first event has no predecessor and gives no interval, so count intervals take count + 1
    // events. With the defaults the last one is at 1000 + 100 x 100 = 11000.
    std::uint64_t t = 1000;
    engine.process_event(t);
    for (std::size_t i = 0; i < count; ++i) engine.process_event(t += interval);
    return t;
}

}  // namespace

// No hook runs for the first event, as there is no interval to judge. The second reaches the
// filter hook alone; the dynamics hook stays silent until calibration is done.
TEST(RhythmEngine, FirstEventOnlySetsTheTimeReferences) {
    std::vector<std::string> calls;
    WritingRhythmEventEngine engine(15);
    engine.plugins.push_back(std::make_unique<Recorder>(&calls));
    engine.process_event(500);
    EXPECT_EQ(engine.event_count, 1u);
    EXPECT_EQ(engine.last_event_ms, 500u);
    EXPECT_EQ(engine.last_decay_ms, 500u);
    EXPECT_TRUE(calls.empty());
    engine.process_event(600);
    EXPECT_EQ(calls, (std::vector<std::string>{"accept:detached"}));
    EXPECT_EQ(engine.plugins.size(), 1u);  // attached again after the pass
}

// The gaps of 30 and 40 are both under the minimum of 50. Although 70 is far enough from 0, it is
// rejected, because the rejected event at 30 had already become the reference. Likewise 120 is
// measured from 20 and gives 100. Rejected events still raise event_count.
TEST(RhythmEngine, RejectedEventsBecomeTheReference) {
    auto engine = filtered_engine();
    for (std::uint64_t t : {0, 30, 70}) engine.process_event(t);
    EXPECT_TRUE(engine.history.empty());
    EXPECT_EQ(engine.last_event_ms, 70u);
    EXPECT_EQ(engine.last_decay_ms, 0u);  // no decay ran for a rejected event
    EXPECT_EQ(engine.event_count, 3u);
    engine.process_event(20);  // earlier than the reference: rejected too
    EXPECT_TRUE(engine.history.empty());
    EXPECT_EQ(engine.last_event_ms, 20u);
    engine.process_event(120);
    EXPECT_EQ(engine.history, (std::deque<std::uint64_t>{100}));
}

TEST(RhythmEngine, HundredthIntervalCalibrates) {
    auto engine = filtered_engine();
    std::uint64_t t = 0;
    engine.process_event(t);
    std::vector<std::uint64_t> intervals;
    // The intervals cycle through 100, 107, 114, 121 and 128, with a mean of 114.
    for (int i = 0; i < 100; ++i) intervals.push_back(100 + 7 * (i % 5));
    for (int i = 0; i < 99; ++i) engine.process_event(t += intervals[i]);
    EXPECT_FALSE(engine.is_calibrated);
    EXPECT_EQ(engine.get_status_string(), "Searching");
    engine.process_event(t += intervals[99]);
    ASSERT_TRUE(engine.is_calibrated);
    // The count restarts at calibration, so the later refreshes of the baseline are counted from
    // here.
    EXPECT_EQ(engine.event_count, 0u);
    EXPECT_DOUBLE_EQ(engine.baseline_mu, std::accumulate(intervals.begin(), intervals.end(), 0.0) / 100.0);
    // The window is refilled with the latest 15 intervals, matching the size given to the
    // constructor.
    EXPECT_EQ(engine.window, std::deque<std::uint64_t>(intervals.end() - 15, intervals.end()));
    EXPECT_EQ(engine.get_status_string(), "Thinking");
    EXPECT_EQ(engine.writing_score, 0.0);
}

// Changing the baseline has to wait until calibration is over, because calibration computes it,
// here as 100. At 200 the same 100 ms pace is twice as fast as normal and earns one rise of 15
// points.
TEST(RhythmEngine, EventAfterCalibrationEvaluatesTheRules) {
    std::vector<std::string> calls;
    WritingRhythmEventEngine engine(15);
    engine.plugins.push_back(std::make_unique<Recorder>(&calls));
    std::uint64_t t = calibrate(engine, 100);
    EXPECT_EQ(calls.back(), "dynamics:Thinking");  // called once calibration finishes
    engine.baseline_mu = 200.0;                    // the steady 100 ms pace is now fast
    engine.process_event(t + 100);
    EXPECT_DOUBLE_EQ(engine.writing_score, 15.0);
    EXPECT_EQ(engine.event_count, 1u);
}

namespace {

// One interval serves for the window and for the new event, so the average pace is exactly that
// interval: 500 is fast, 1000 equals the baseline and 2000 is slow.
struct RuleCase {
    const char* name;
    double writing, unfocused;  // before the event
    double window_interval;     // every window entry and the new interval
    double expect_writing, expect_unfocused;
};

}  // namespace

class RhythmRules : public ::testing::TestWithParam<RuleCase> {};

// baseline 1000 ms, default rules, no plugins: the decay of the event takes 6 unfocused points.
TEST_P(RhythmRules, ScoreRules) {
    const auto& c = GetParam();
    WritingRhythmEventEngine engine(15);
    engine.is_calibrated = true;
    engine.baseline_mu = 1000.0;
    // One entry short of the window size; the interval of the event itself is the fifteenth.
    engine.window.assign(14, static_cast<std::uint64_t>(c.window_interval));
    engine.last_event_ms = 10000;
    engine.last_decay_ms = 10000;
    engine.writing_score = c.writing;
    engine.unfocused_score = c.unfocused;
    engine.process_event(10000 + static_cast<std::uint64_t>(c.window_interval));
    EXPECT_DOUBLE_EQ(engine.writing_score, c.expect_writing);
    EXPECT_DOUBLE_EQ(engine.unfocused_score, c.expect_unfocused);
}

// The slow case step by step: unfocused 30 - 6 = 24, writing 50 - 3 = 47 and then - 10 = 37. As 47
// is below 60, unfocused gains 15 and ends at 39. In the last case the decay stops at 0 before the
// gain, so the result is 15 and not 9.
INSTANTIATE_TEST_SUITE_P(Cases, RhythmRules,
                         ::testing::Values(RuleCase{"RiseClampsUnfocusedAtZero", 10, 18, 500, 25,
                                                    0},  // 18-6=12, -20 -> 0
                                           RuleCase{"RiseCapsAt100", 95, 0, 500, 100, 0},
                                           RuleCase{"BetweenBandsBothSink", 50, 30, 1000, 47, 21},
                                           RuleCase{"SlowBelowThresholdGainsUnfocused", 50, 30, 2000, 37, 39},
                                           RuleCase{"ThresholdIsStrict", 63, 30, 2000, 50, 24},  // 63-3=60: no rise
                                           RuleCase{"WritingNeverBelowZero", 5, 0, 2000, 0, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct LabelCase {
    double writing, unfocused;
    const char* label;
};

}  // namespace

// Idle comes first, from an unfocused score of 99, even against writing at 100. Otherwise the
// larger score names the label once it reaches 60, and a tie goes to Writing. With both below 60
// the label is Thinking.
TEST(RhythmEngine, LabelsAtTheirThresholds) {
    const LabelCase cases[] = {
        {100, 99.0, "Idle"},     {100, 98.9, "Writing"}, {70, 98.9, "Unfocused"},  {75, 75, "Writing"},
        {75, 75.5, "Unfocused"}, {60, 10, "Writing"},    {59.9, 59.9, "Thinking"}, {0, 60, "Unfocused"},
    };
    WritingRhythmEventEngine engine(15);
    // Without this the label would be "Searching" whatever the scores are.
    engine.is_calibrated = true;
    for (const auto& c : cases) {
        engine.writing_score = c.writing;
        engine.unfocused_score = c.unfocused;
        EXPECT_EQ(engine.get_status_string(), c.label) << c.writing << " / " << c.unfocused;
    }
}

// 2500 ms add 2.5 x 15 = 37.5 to unfocused and take 2.5 x 3 = 7.5 from writing. A tick from the
// past changes no score but moves the reference back, so the next tick counts from 12000.
TEST(RhythmEngine, DecayTickScalesWithElapsedTime) {
    WritingRhythmEventEngine engine(15);
    engine.last_decay_ms = 10000;
    engine.writing_score = 50;
    engine.unfocused_score = 10;
    engine.update_state_decay(12500, false);
    EXPECT_DOUBLE_EQ(engine.unfocused_score, 47.5);
    EXPECT_DOUBLE_EQ(engine.writing_score, 42.5);
    engine.update_state_decay(12000, false);  // earlier: nothing moves, the reference follows
    EXPECT_DOUBLE_EQ(engine.unfocused_score, 47.5);
    EXPECT_EQ(engine.last_decay_ms, 12000u);
}

// A reference of 0 means that none is set yet. Counting the 5 seconds since zero would have raised
// the score to 85.
TEST(RhythmEngine, DecayTickOnFreshEngineOnlySetsItsReference) {
    WritingRhythmEventEngine engine(15);
    engine.unfocused_score = 10;
    engine.update_state_decay(5000, false);
    EXPECT_EQ(engine.last_decay_ms, 5000u);
    EXPECT_EQ(engine.unfocused_score, 10);
}

// The scores are set after calibration and differ from zero, so a decay or a rule that ran by
// mistake would show. Only the time reference and the event count move.
TEST(RhythmEngine, RejectedEventLeavesScoresAndDecayAlone) {
    auto engine = filtered_engine();
    std::uint64_t t = calibrate(engine, 100);
    engine.writing_score = 30;
    engine.unfocused_score = 40;
    const auto decay = engine.last_decay_ms;
    engine.process_event(t + 10);
    EXPECT_EQ(engine.writing_score, 30);
    EXPECT_EQ(engine.unfocused_score, 40);
    EXPECT_EQ(engine.last_decay_ms, decay);
    EXPECT_EQ(engine.last_event_ms, t + 10);
    EXPECT_EQ(engine.event_count, 1u);
}

// The intervals run from 101 to 601, one more than the history holds, so the oldest, 101, is
// dropped. All are above the minimum of 50, so the filter accepts each of them.
TEST(RhythmEngine, HistoryKeepsTheLatest500) {
    auto engine = filtered_engine();
    std::uint64_t t = 0;
    engine.process_event(t);
    for (std::uint64_t i = 1; i <= 501; ++i) engine.process_event(t += 100 + i);
    ASSERT_EQ(engine.history.size(), 500u);
    EXPECT_EQ(engine.history.front(), 102u);
    EXPECT_EQ(engine.history.back(), 601u);
}

// Calibration has reset the count, so the 50th event after it triggers the refresh. The recent
// mean is 20000 / 150 = 133.3, and the new baseline is 85 + 20 = 105: it moves only 15 percent of
// the way.
TEST(RhythmEngine, BaselineRefreshesOnEvery50thEvent) {
    WritingRhythmEventEngine engine(15);
    std::uint64_t t = calibrate(engine, 100);
    for (int i = 0; i < 49; ++i) engine.process_event(t += 200);
    EXPECT_DOUBLE_EQ(engine.baseline_mu, 100.0);
    engine.process_event(t += 200);
    // the last min(200, 150) intervals: 100 of 100 ms, then 50 of 200 ms
    const double mean = (100 * 100.0 + 50 * 200.0) / 150.0;
    EXPECT_DOUBLE_EQ(engine.baseline_mu, 0.85 * 100.0 + 0.15 * mean);
}

// Unsigned subtraction would wrap 0 - UINT64_MAX to 1, so the 0 in the history shows that a step
// back in time is caught first. The huge span of the tick stops at the cap of 100.
TEST(RhythmEngine, HugeTimestampsNeverOverflow) {
    WritingRhythmEventEngine engine(15);
    engine.process_event(UINT64_MAX);
    engine.process_event(0);  // no filter: time went back, a zero interval
    EXPECT_EQ(engine.history, (std::deque<std::uint64_t>{0}));
    engine.update_state_decay(UINT64_MAX, false);
    EXPECT_EQ(engine.unfocused_score, 100.0);
}
