// The D1 cognitive engine: a slow, smoothed reading of the rhythm scores, its direction
// ("Stress", "Thinking", "Flow", "Normal") and a willpower estimate matched against the
// willpower archetypes.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "writing_rhythm/plugin.hpp"

namespace writing_rhythm {

struct D1Archetype;
using D1ArchetypeTable = std::unordered_map<std::string, D1Archetype>;

class D1CognitiveEngine {
public:
    D1CognitiveEngine() = default;

    // Replaces the archetype table with (the figures it reads of) a copy of `table`.
    void set_archetypes(const D1ArchetypeTable& table);
    std::size_t archetype_count() const { return archetypes_.size(); }

    // Inputs "writing" and "unfocused" (0 to 100) and "thinking" (0 to 100); missing read as 0.
    void update(const ScoreMap& inputs);
    std::string_view get_d1_direction() const;

    // Archetype id to weight, from the last update that found a candidate; the weights of an
    // earlier table are forgotten by set_archetypes.
    std::map<std::string, double> archetype_weights() const;

    struct State {
        double writing = 0.0;    // 0 to 100
        double unfocused = 0.0;  // 0 to 100
        double thinking = 0.0;   // 0 to 1
    };
    State state;
    double r_current = 100.0;
    double w_current = 100.0;
    double w_limit = 100.0;

private:
    // What the match reads of one archetype.
    struct Figures {
        std::string id;
        bool candidate = false;    // a non-empty profile with a "stats" object
        double efficiency = 50.0;  // stats "集中効率"
        double stability = 50.0;   // stats "安定性"
        double endurance = 50.0;   // stats "持続力"
        double w_max_minutes = 120.0;
    };

    std::vector<Figures> archetypes_;
    std::vector<double> weights_;  // parallel to archetypes_ (candidates only); empty until a match
};

}  // namespace writing_rhythm
