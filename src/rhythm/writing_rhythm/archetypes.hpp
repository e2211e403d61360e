// The two tables carried in the executable: typing personas ("archetypes.json") and willpower
// archetypes ("l2_willpower_archetypes.json"), and their strict reader. A table is read all or
// nothing: a repeated member, a missing one or text after the object discards it whole.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/value.hpp"
#include "util/result.hpp"

namespace writing_rhythm {

using JsonObject = std::map<std::string, json::Value>;

struct ValueRange {
    double low = 0.0;
    double high = 0.0;
    double midpoint() const { return (low + high) * 0.5; }
};

// One typing persona: the tempo (mean inter-key interval, ms) and regularity (coefficient of
// variation) it stands for, and the engine configuration that suits it.
struct PersonaProfile {
    ValueRange mu_limit_range;
    ValueRange cv_limit_range;
    JsonObject config;
    JsonObject profile;  // display data
};

// One willpower archetype.
struct D1Archetype {
    JsonObject config;
    JsonObject profile;
};

using PersonaTable = std::unordered_map<std::string, PersonaProfile>;
using D1ArchetypeTable = std::unordered_map<std::string, D1Archetype>;

inline constexpr std::string_view PERSONA_TABLE_NAME = "archetypes.json";
inline constexpr std::string_view WILLPOWER_TABLE_NAME = "l2_willpower_archetypes.json";

// The embedded texts, byte for byte.
std::string_view embedded_persona_text();
std::string_view embedded_willpower_text();

// The JSON reader's description of the first fault (with its line and column) on failure.
Result<PersonaTable> read_persona_table(std::string_view text);
Result<D1ArchetypeTable> read_willpower_table(std::string_view text);

}  // namespace writing_rhythm
