/*
 * Drives the D1 engine through update and checks the smoothed state, the direction read from it
 * and the willpower limit. Archetype tables, shipped or written inline, pass through
 * read_willpower_table and set_archetypes before the first update. The limit then comes from
 * weights over those archetypes, and r_current follows from the limit and the smoothed writing
 * value.
 */
#include "writing_rhythm/d1.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "writing_rhythm/archetypes.hpp"

using namespace writing_rhythm;

namespace {

D1CognitiveEngine shipped_engine() {
    auto table = read_willpower_table(embedded_willpower_text());
    EXPECT_TRUE(table);
    D1CognitiveEngine engine;
    engine.set_archetypes(*table);
    return engine;
}

D1ArchetypeTable table_from(std::string_view text) {
    auto table = read_willpower_table(text);
    EXPECT_TRUE(table) << table.error();
    return *table;
}

// A tolerance of 0 asks for the exact value; the others allow for the rounding of the figure in
// the table.
struct SmoothingCase {
    const char* input;
    int updates;
    double value;      // the smoothed value after that many updates (thinking on its 0 to 1 scale),
    double tolerance;  // as far as it is rounded
    const char* direction;
};

}  // namespace

TEST(D1Engine, FreshEngineIsNormalAtFullWillpower) {
    D1CognitiveEngine engine;
    EXPECT_EQ(engine.get_d1_direction(), "Normal");
    EXPECT_EQ(engine.r_current, 100.0);
    EXPECT_EQ(engine.w_current, 100.0);
    EXPECT_EQ(engine.w_limit, 100.0);
}

// Each update moves a value 5 percent of the way to its input, so n updates at 100 give 100 x (1 -
// 0.95^n): 58.19 after 17 and 60.28 after 18, which crosses the Flow limit of 60. Stress begins
// above 15, thinking above 0.4 on its smaller scale.
TEST(D1Engine, DirectionsBeginAfterTheirNumberOfUpdates) {
    const SmoothingCase cases[] = {
        {"writing", 1, 5.0, 0, "Normal"},
        {"writing", 17, 58.19, 0.005, "Normal"},
        {"writing", 18, 60.28, 0.005, "Flow"},
        {"unfocused", 3, 14.26, 0.005, "Normal"},
        {"unfocused", 4, 18.55, 0.005, "Stress"},
        {"thinking", 9, 0.3698, 0.00005, "Normal"},
        {"thinking", 10, 0.4013, 0.00005, "Thinking"},
    };
    for (const auto& c : cases) {
        D1CognitiveEngine engine;
        for (int i = 0; i < c.updates; ++i) engine.update({{c.input, 100.0}});
        // Compared as string_view, because comparing the char pointers would test addresses and
        // not text.
        const double value = std::string_view(c.input) == "writing"     ? engine.state.writing
                             : std::string_view(c.input) == "unfocused" ? engine.state.unfocused
                                                                        : engine.state.thinking;
        EXPECT_NEAR(value, c.value, c.tolerance) << c.input << " " << c.updates;
        EXPECT_EQ(engine.get_d1_direction(), c.direction) << c.input << " " << c.updates;
    }
}

// Values exactly on the limits are still Normal. When several limits are passed, Stress wins over
// Thinking, and Thinking over Flow, as the high writing value in the last two states shows.
TEST(D1Engine, ThresholdsAreStrictAndStressComesFirst) {
    D1CognitiveEngine engine;
    engine.state = {60.0, 15.0, 0.4};
    EXPECT_EQ(engine.get_d1_direction(), "Normal");
    engine.state = {90.0, 15.1, 0.9};
    EXPECT_EQ(engine.get_d1_direction(), "Stress");
    engine.state = {90.0, 0.0, 0.41};
    EXPECT_EQ(engine.get_d1_direction(), "Thinking");
}

// With the limit left at 100, limit x writing / 100 is the writing value itself, about 18.1 after
// five updates at 80.
TEST(D1Engine, WithoutArchetypesTheLimitStaysAndRFollowsWriting) {
    D1CognitiveEngine engine;
    for (int i = 0; i < 5; ++i) engine.update({{"writing", 80.0}});
    EXPECT_EQ(engine.w_limit, 100.0);
    EXPECT_EQ(engine.w_current, 100.0);
    EXPECT_DOUBLE_EQ(engine.r_current, engine.state.writing);
}

TEST(D1Engine, ShippedTableFirstMatch) {
    auto engine = shipped_engine();
    ASSERT_EQ(engine.archetype_count(), 126u);
    // Inputs left out count as zero here, so writing stays at 0 and r_current drops to 0 while the
    // limit is worked out from the table.
    engine.update({});
    EXPECT_EQ(engine.state.writing, 0.0);
    EXPECT_NEAR(engine.w_limit, 6157.54, 0.01);
    EXPECT_EQ(engine.w_current, engine.w_limit);
    EXPECT_EQ(engine.r_current, 0.0);
    auto weights = engine.archetype_weights();
    ASSERT_EQ(weights.size(), 126u);
    const double top =
        std::max_element(weights.begin(), weights.end(), [](auto& a, auto& b) { return a.second < b.second; })->second;
    // An exact comparison works because top is copied from the same map. At least seven archetypes
    // tie for the largest weight.
    EXPECT_GE(std::count_if(weights.begin(), weights.end(), [&](auto& w) { return w.second == top; }), 7);
}

// The limit is in seconds: 3600 to 14400 is 60 to 240 minutes. A weighted mean cannot leave the
// range of its terms, and the small slack covers rounding. The engine is kept between the rows, so
// each row starts from the state the one before left behind.
TEST(D1Engine, ShippedLimitStaysWithinItsMinutes) {
    auto engine = shipped_engine();
    const double inputs[][3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {50, 50, 50}};
    for (const auto& in : inputs) {
        for (int i = 0; i < 40; ++i) engine.update({{"writing", in[0]}, {"unfocused", in[1]}, {"thinking", in[2]}});
        EXPECT_GE(engine.w_limit, 3600.0 - 1e-6);
        EXPECT_LE(engine.w_limit, 14400.0 + 1e-6);
        EXPECT_DOUBLE_EQ(engine.r_current, engine.w_limit * engine.state.writing / 100.0);
    }
}

TEST(D1Engine, EqualStatsGiveEqualWeightsAndMissingFiguresFallBack) {
    D1CognitiveEngine engine;
    engine.set_archetypes(table_from(R"({
        "a": {"config": {"w_max_minutes": 60}, "profile": {"stats": {"安定性": 99, "持続力": 25}}},
        "b": {"config": {"w_max_minutes": 60}, "profile": {"stats": {"安定性": 99, "持続力": 25}}},
        "c": {"config": {}, "profile": {"stats": {"安定性": "high"}}},
        "skipped": {"config": {"w_max_minutes": 1}, "profile": {"stats": 3}}})"));
    engine.update({});
    auto weights = engine.archetype_weights();
    ASSERT_EQ(weights.size(), 3u);  // "skipped" has no stats object
    EXPECT_EQ(weights["a"], weights["b"]);
    // c: every stat 50, 120 minutes
    const double da = std::sqrt(0.25 + 1.5 * 0.01 * 0.01 + 0.0625), dc = std::sqrt(0.25 + 1.5 * 0.25 + 0.25);
    const double raw_c = std::exp(-5.0 * (dc - da)), total = 2.0 + raw_c;
    EXPECT_DOUBLE_EQ(weights["c"], raw_c / (total + 1e-9));
    EXPECT_NEAR(engine.w_limit, 60.0 * (2.0 * 60.0 + raw_c * 120.0) / (total + 1e-9), 1e-9);
}

// The only entry has no stats, so there is nothing to weigh. The limit is set to 5000 by hand to
// tell a kept value from the default 100; one update brings writing to 5, hence 5000 x 0.05 = 250.
TEST(D1Engine, UpdateWithoutCandidatesKeepsTheLimit) {
    D1CognitiveEngine engine;
    engine.set_archetypes(table_from(R"({"x": {"config": {"w_max_minutes": 60}, "profile": {}}})"));
    engine.w_limit = 5000.0;
    engine.update({{"writing", 100.0}});
    EXPECT_EQ(engine.w_limit, 5000.0);
    EXPECT_EQ(engine.w_current, 5000.0);
    EXPECT_DOUBLE_EQ(engine.r_current, 5000.0 * 0.05);
    EXPECT_TRUE(engine.archetype_weights().empty());
}
