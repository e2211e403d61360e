/*
 * Calls the hooks of the built-in plugins directly, without sending events through an engine. The
 * filter reads the time of the last event from the engine it is given. The two stabilizers blend
 * new values with those they remember from their previous call, so the order of calls within a
 * test matters.
 */
#include "writing_rhythm/builtin_plugins.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "writing_rhythm/engine.hpp"

using namespace writing_rhythm;

// The minimum is inclusive: 1050 - 1000 = 50 passes, 49 does not. Time 900 lies before the last
// event; the times are unsigned, so a plain subtraction would wrap to a huge interval and let it
// pass.
TEST(MinIntervalFilter, AcceptsFromTheMinimumOn) {
    WritingRhythmEventEngine engine(15);
    MinIntervalFilterPlugin filter(50);
    EXPECT_TRUE(filter.accept_event(engine, 0));  // no previous event
    engine.last_event_ms = 1000;
    EXPECT_TRUE(filter.accept_event(engine, 1050));
    EXPECT_FALSE(filter.accept_event(engine, 1049));
    EXPECT_FALSE(filter.accept_event(engine, 900));
}

// The factor grows from 0.15 with the change: a step of 10 gives 0.15 + 0.85 x 0.1 = 0.235, so
// writing becomes 0.765 x 40 + 0.235 x 50 = 42.35. A step of 100 is taken over whole. The smoothed
// scores are remembered, not the raw ones.
TEST(StateStabilizer, SmoothsByTheSizeOfTheChange) {
    WritingRhythmEventEngine engine(15);
    StateStabilizerPlugin plugin(true, 0.15);
    const ScoreMap first{{"writing", 40.0}, {"unfocused", 0.0}};
    EXPECT_EQ(plugin.postprocess_state_scores(engine, first), first);  // only records
    auto out = plugin.postprocess_state_scores(engine, {{"writing", 50.0}, {"unfocused", 100.0}, {"new", 7.0}});
    EXPECT_DOUBLE_EQ(out["writing"], 42.35);    // a = 0.235
    EXPECT_DOUBLE_EQ(out["unfocused"], 100.0);  // a = 1.0
    EXPECT_DOUBLE_EQ(out["new"], 7.0);          // not remembered: passes
    EXPECT_EQ(plugin.previous_scores, out);
}

// With smoothing on, the step from 0 to 50 would have been damped; here the raw scores pass and
// are also what is remembered.
TEST(StateStabilizer, DisabledOnlyRecords) {
    WritingRhythmEventEngine engine(15);
    StateStabilizerPlugin plugin(false, 0.15);
    (void)plugin.postprocess_state_scores(engine, {{"writing", 0.0}});
    const ScoreMap next{{"writing", 50.0}};
    EXPECT_EQ(plugin.postprocess_state_scores(engine, next), next);
    EXPECT_EQ(plugin.previous_scores, next);
}

// The factor is 0.4 up to a strongest weight of 0.2, falls in a straight line to 0.05 at 0.4 and
// stays there; 0.3 gives 0.4 - 0.1 x 1.75 = 0.225.
TEST(PersonaStabilizer, FactorFollowsTheStrongestWeight) {
    struct Case {
        double strongest, alpha;
    };
    for (const auto& c : {Case{0.3, 0.2250000000000001}, Case{0.5, 0.05}, Case{0.1, 0.4}, Case{0.2, 0.4},
                          Case{0.4, 0.4 - 0.2 * (0.35 / 0.2)}}) {
        WritingRhythmEventEngine engine(15);
        PersonaStabilizerPlugin plugin(true);
        plugin.previous_weights = {{"a", 1.0}, {"b", 0.0}};
        auto out = plugin.postprocess_weights(engine, {{"a", c.strongest}, {"b", 0.05}});
        const double a = (1 - c.alpha) * 1.0 + c.alpha * c.strongest;
        const double b = c.alpha * 0.05;
        EXPECT_DOUBLE_EQ(out["a"], a / (a + b + 1e-9)) << c.strongest;
        EXPECT_DOUBLE_EQ(out["b"], b / (a + b + 1e-9)) << c.strongest;
    }
}

// A key absent from the new map is dropped, and a new key starts from zero: fresh = 0.05 x 0.5 =
// 0.025, kept = 0.38 + 0.025 = 0.405. The 1e-9 in the divisor keeps the sum below one.
TEST(PersonaStabilizer, KeysFollowTheNewMapAndSumJustBelowOne) {
    WritingRhythmEventEngine engine(15);
    PersonaStabilizerPlugin plugin(true);
    const std::map<std::string, double> first{{"gone", 0.6}, {"kept", 0.4}};
    EXPECT_EQ(plugin.postprocess_weights(engine, first), first);  // nothing remembered: passes
    auto out = plugin.postprocess_weights(engine, {{"kept", 0.5}, {"fresh", 0.5}});
    EXPECT_FALSE(out.contains("gone"));
    const double alpha = 0.05;  // strongest 0.5
    const double kept = 0.95 * 0.4 + alpha * 0.5, fresh = alpha * 0.5;
    EXPECT_DOUBLE_EQ(out["fresh"], fresh / (kept + fresh + 1e-9));
    const double sum = out["kept"] + out["fresh"];
    EXPECT_LT(sum, 1.0);
    EXPECT_NEAR(sum, 1.0, 1e-8);
    EXPECT_EQ(plugin.previous_weights, out);
}
