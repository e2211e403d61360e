/*
 * Assembles both engines with fixed settings: a window of 15 intervals, 100 intervals to calibrate
 * and a 50 ms minimum gap.
 */
#include "writing_rhythm/factory.hpp"

#include <memory>

#include "writing_rhythm/builtin_plugins.hpp"
#include "writing_rhythm/persona.hpp"

namespace writing_rhythm {

RhythmEngines build_rhythm_engine() {
    RhythmEngines engines{WritingRhythmEventEngine(15), D1CognitiveEngine()};
    engines.events.calibration_target = 100;
    auto persona = std::make_unique<PersonaPlugin>(PersonaPlugin::with_embedded_tables());
    // Read before persona is moved into the list below, whose order is the order the hooks run in.
    engines.d1.set_archetypes(*persona->d1_library);
    auto& plugins = engines.events.plugins;
    plugins.push_back(std::make_unique<MinIntervalFilterPlugin>(50));
    plugins.push_back(std::make_unique<PersonaStabilizerPlugin>(true));
    plugins.push_back(std::make_unique<StateStabilizerPlugin>(true, 0.15));
    plugins.push_back(std::move(persona));
    return engines;
}

}  // namespace writing_rhythm
