/*
 * Checks the engine set that build_rhythm_engine() returns, first its wiring and then its
 * behaviour. One test inspects plugin order, settings and table sizes; the other feeds synthetic
 * key times through calibration and reads the resulting score and status.
 */
#include "writing_rhythm/factory.hpp"

#include <gtest/gtest.h>

#include "writing_rhythm/builtin_plugins.hpp"
#include "writing_rhythm/persona.hpp"

using namespace writing_rhythm;

TEST(RhythmEngineFactory, BuildsTheFourPluginsInOrderAndTheWillpowerTable) {
    auto engines = build_rhythm_engine();
    const auto& plugins = engines.events.plugins;
    // Fatal, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(plugins.size(), 4u);
    auto* filter = dynamic_cast<MinIntervalFilterPlugin*>(plugins[0].get());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->min_interval_ms, 50u);
    EXPECT_NE(dynamic_cast<PersonaStabilizerPlugin*>(plugins[1].get()), nullptr);
    auto* stabilizer = dynamic_cast<StateStabilizerPlugin*>(plugins[2].get());
    ASSERT_NE(stabilizer, nullptr);
    EXPECT_EQ(stabilizer->base_alpha, 0.15);
    auto* persona = dynamic_cast<PersonaPlugin*>(plugins[3].get());
    ASSERT_NE(persona, nullptr);
    EXPECT_EQ(persona->archetypes->size(), 126u);
    EXPECT_EQ(engines.events.window_size, 15u);
    EXPECT_EQ(engines.events.calibration_target, 100u);
    EXPECT_EQ(engines.d1.archetype_count(), 126u);
}

TEST(RhythmEngineFactory, SteadyTypingCalibratesAndWrites) {
    auto engines = build_rhythm_engine();
    std::uint64_t t = 0;
    // Timestamps are absolute, with steps cycling 200, 220, 240 ms, all above the filter's 50 ms
    // minimum. The 101 events give 100 intervals, matching calibration_target.
    for (int i = 0; i <= 100; ++i) engines.events.process_event(t += 200 + (i % 3) * 20);
    ASSERT_TRUE(engines.events.is_calibrated);
    EXPECT_FALSE(engines.events.persona_weights.empty());  // the persona match ran at calibration
    engines.events.baseline_mu = 400.0;                    // from here the same pace is fast
    // Twenty more events outnumber the 15-entry window.
    for (int i = 0; i < 20; ++i) engines.events.process_event(t += 200 + (i % 3) * 20);
    EXPECT_GT(engines.events.writing_score, 60.0);
    EXPECT_EQ(engines.events.get_status_string(), "Writing");
}
