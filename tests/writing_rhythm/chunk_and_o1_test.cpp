/*
 * Checks how key presses are booked into an activity chunk and how a window of chunks is summed up
 * as an O1 state with its indices. The first tests set the engine scores and the D1 state by hand
 * and call add_key. The others fill the chunks directly and pass them to calculate_o1_state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "json/value.hpp"
#include "writing_rhythm/d1.hpp"
#include "writing_rhythm/engine.hpp"
#include "writing_rhythm/o1.hpp"
#include "writing_rhythm/types.hpp"

using namespace writing_rhythm;

// A score of zero is not counted as a sample, so the minimum keeps its starting value, the largest
// double, and is written out that way. The key itself still counts and books 100 ms under the
// current direction.
TEST(ActivityChunkUpdate, ZeroScoresLeaveTheScoreFieldsAlone) {
    WritingRhythmEventEngine engine(15);
    D1CognitiveEngine d1;
    auto chunk = ActivityChunk::starting_at(60000);
    add_key(chunk, 61234, engine, d1);
    EXPECT_EQ(chunk.key_count, 1);
    EXPECT_EQ(chunk.last_active_at, 61234);
    EXPECT_EQ(chunk.writing_count, 0);
    EXPECT_EQ(chunk.writing_max, 0.0);
    EXPECT_EQ(chunk.normal_ms, 100.0);
    EXPECT_NE(to_json(chunk).dump().find("\"writing_min\":1.7976931348623157e+308"), std::string::npos);
}

// Each key adds 100 ms to the one direction that holds at that moment: ten keys in Flow give 1000
// ms, then one each goes to stress and thinking. The squares add up per key, 10 x 70 x 70 = 49000.
TEST(ActivityChunkUpdate, ScoresAndDirectionsAreBooked) {
    WritingRhythmEventEngine engine(15);
    engine.writing_score = 70.0;
    engine.unfocused_score = 20.0;
    D1CognitiveEngine d1;
    d1.state = {80.0, 0.0, 0.0};  // Flow
    auto chunk = ActivityChunk::starting_at(0);
    for (int i = 0; i < 10; ++i) add_key(chunk, i, engine, d1);
    EXPECT_EQ(chunk.flow_ms, 1000.0);
    EXPECT_EQ(chunk.stress_ms + chunk.thinking_ms + chunk.normal_ms, 0.0);
    EXPECT_EQ(chunk.writing_count, 10);
    EXPECT_DOUBLE_EQ(chunk.writing_sum_sq, 10 * 4900.0);
    EXPECT_EQ(chunk.unfocused_min, 20.0);
    d1.state = {0.0, 20.0, 0.0};
    add_key(chunk, 11, engine, d1);
    d1.state = {0.0, 0.0, 0.5};
    add_key(chunk, 12, engine, d1);
    EXPECT_EQ(chunk.stress_ms, 100.0);
    EXPECT_EQ(chunk.thinking_ms, 100.0);
}

namespace {

// Sums are average times count, so the averages come back as given. The chunks share one start
// time, which the expected values do not depend on.
ActivityChunk active_minute(double avg_w, double avg_u, int keys = 10) {
    auto c = ActivityChunk::starting_at(0);
    c.key_count = keys;
    c.writing_sum = avg_w * keys;
    c.writing_count = keys;
    c.unfocused_sum = avg_u * keys;
    c.unfocused_count = keys;
    return c;
}

// The stress index has no column, because it follows from avg_u and the number of active chunks.
struct O1Case {
    const char* name;
    int active, empty;
    double avg_w, avg_u;
    const char* state;
    double flow_depth, thinking;
};

}  // namespace

class O1States : public ::testing::TestWithParam<O1Case> {};

// Under three active chunks the state is Idle and the indices are zero, though active_minutes
// still reports the count. The stress index is the plain unfocused average, not reduced when few
// minutes are active.
TEST_P(O1States, FromTheWindow) {
    const auto& c = GetParam();
    std::vector<ActivityChunk> chunks(c.active, active_minute(c.avg_w, c.avg_u));
    for (int i = 0; i < c.empty; ++i) chunks.push_back(ActivityChunk::starting_at(0));
    const auto o1 = calculate_o1_state(chunks);
    EXPECT_EQ(o1.o1_state, c.state);
    EXPECT_EQ(o1.active_minutes, c.active);
    EXPECT_NEAR(o1.flow_depth_index, c.flow_depth, 1e-6);
    EXPECT_NEAR(o1.thinking_index, c.thinking, 1e-6);
    EXPECT_NEAR(o1.stress_index, c.active < 3 ? 0.0 : c.avg_u, 1e-6);
}

// Flow depth is avg_w x (1 - avg_u / 100), and thinking is 100 minus the larger average; both are
// scaled by active / 15. Routine: 80 x 0.9 x 3 / 15 = 14.4 and 20 x 3 / 15 = 4. In Fatigue the
// unfocused average is the larger one, so thinking is 100 - 31 = 69.
INSTANTIATE_TEST_SUITE_P(Cases, O1States,
                         ::testing::Values(O1Case{"NoChunks", 0, 0, 0, 0, "Idle", 0, 0},
                                           O1Case{"TwoActiveAreIdle", 2, 0, 90, 5, "Idle", 0, 0},
                                           O1Case{"Routine", 3, 0, 80, 10, "Routine", 14.4, 4.0},
                                           O1Case{"Zone", 15, 0, 70, 10, "Zone", 63.0, 30.0},
                                           O1Case{"DeliberateThinking", 15, 0, 30, 15, "DeliberateThinking", 25.5,
                                                  70.0},
                                           O1Case{"BetweenTheBands", 15, 0, 30, 25, "Routine", 22.5, 70.0},
                                           O1Case{"Fatigue", 15, 0, 30, 31, "Fatigue", 20.7, 69.0},
                                           O1Case{"EmptyChunksCountOnlyInTheSums", 3, 5, 80, 10, "Routine", 14.4, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });
