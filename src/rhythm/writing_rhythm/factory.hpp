// The engine factory: a fresh rhythm event engine with its four plugins and a D1 engine that
// knows the willpower archetypes. Used at the manager's creation and at every reset.
#pragma once
#include "writing_rhythm/d1.hpp"
#include "writing_rhythm/engine.hpp"

namespace writing_rhythm {

struct RhythmEngines {
    WritingRhythmEventEngine events;
    D1CognitiveEngine d1;
};

RhythmEngines build_rhythm_engine();

}  // namespace writing_rhythm
