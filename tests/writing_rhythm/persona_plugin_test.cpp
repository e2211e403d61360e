/*
 * Matches a calibrated typing baseline against persona tables and checks the blended rules that
 * end up in the engine. Small JSON tables, or the embedded ones, are loaded into a plugin; one
 * on_dynamics_update call then reads the engine's baseline and rewrites its weights, its two rule
 * sets and its threshold. The nearest persona counts most, and the weights are divided by their
 * sum plus 1e-9. The later tests load malformed tables and check what is logged and what stays
 * loaded.
 */
#include "writing_rhythm/persona.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/process_log.hpp"
#include "writing_rhythm/engine.hpp"

using namespace writing_rhythm;

namespace {

// The smallest willpower table that loads: both members are required, but may be empty objects.
const char* const ONE_WILLPOWER = R"({"wp_001": {"config": {}, "profile": {}}})";

// The default ranges have midpoints 100 and 0.5, so a baseline of (100, 0.5) lies at distance 0.
// The config text is spliced in unchecked, so a test can pass odd shapes.
std::string persona(const std::string& config, const char* mu = "[90, 110]", const char* cv = "[0.4, 0.6]") {
    return std::string(R"({"mu_limit_range": )") + mu + R"(, "cv_limit_range": )" + cv + R"(, "config": )" + config +
           R"(, "profile": {}})";
}

// EXPECT is used because a fatal ASSERT can't appear in a function that returns a value.
PersonaPlugin plugin_from(const std::string& personas, const std::string& willpower = ONE_WILLPOWER) {
    PersonaPlugin plugin;
    EXPECT_TRUE(load_archetypes(plugin, personas, willpower));
    return plugin;
}

// Sets the baseline directly, so no typing has to be simulated first.
WritingRhythmEventEngine calibrated_engine(double mu, double cv) {
    WritingRhythmEventEngine engine(15);
    engine.is_calibrated = true;
    engine.baseline_mu = mu;
    engine.baseline_cv = cv;
    return engine;
}

// The threshold of 65 is there to be ignored: tests expect 60 after a match, so a value taken from
// the persona would show up.
const std::string FULL_CONFIG =
    R"({"writing": {"mu_limit": 1.0, "cv_limit": 2.0, "step": 12.0, "decay": 6.0},
        "unfocused": {"mu_limit": 1.5, "cv_limit": 2.4, "step": 9.6, "decay": 4.8}, "status_threshold": 65.0})";

}  // namespace

TEST(PersonaPlugin, GateOpensOnMultiplesOf50OnceWeightsExist) {
    auto plugin = plugin_from(R"({"p": )" + persona(FULL_CONFIG) + "}");
    struct Case {
        std::uint64_t count;
        bool runs;
    };
    for (const auto& c : {Case{0, true}, Case{49, false}, Case{50, true}, Case{51, false}, Case{100, true}}) {
        auto engine = calibrated_engine(100, 0.5);
        // 0.25 is a marker that a real match can't produce here, since a lone persona gets almost
        // exactly 1.
        engine.persona_weights = {{"p", 0.25}};
        engine.event_count = c.count;
        plugin.on_dynamics_update(engine, "Thinking", 0, 0);
        // The engine starts with a writing mu_limit of 0.9. A run replaces it with the weight
        // times 1.0, about 0.999999999, so a value other than 0.9 shows that the gate opened.
        EXPECT_EQ(engine.status_threshold == 60.0 && engine.writing.mu_limit != 0.9, c.runs) << c.count;
        EXPECT_EQ(engine.persona_weights.at("p") != 0.25, c.runs) << c.count;
    }
    auto engine = calibrated_engine(100, 0.5);  // no weights yet: runs at any count
    // 37 is no multiple of 50, so only the empty weights can let this update through.
    engine.event_count = 37;
    plugin.on_dynamics_update(engine, "Thinking", 0, 0);
    EXPECT_EQ(engine.persona_weights.size(), 1u);
}

TEST(PersonaPlugin, OnePersonaTakesItsValuesScaledByItsWeight) {
    auto plugin = plugin_from(R"({"p": )" + persona(FULL_CONFIG) + "}");
    // The baseline is far from the persona's midpoints of 100 and 0.5, yet the weight below is
    // still nearly 1: a lone persona is the nearest one at any distance.
    auto engine = calibrated_engine(400, 2.0);
    // Starting from 70 proves that the update itself writes the 60.
    engine.status_threshold = 70.0;
    plugin.on_dynamics_update(engine, "Thinking", 0, 0);
    const double w = 1.0 / (1.0 + 1e-9);
    EXPECT_DOUBLE_EQ(engine.persona_weights.at("p"), w);
    // The comparison is exact, so the expected values repeat the multiplication by w; a plain 12.0
    // would differ in the last digits.
    EXPECT_EQ(engine.writing, (RhythmStateConfig{w * 1.0, w * 2.0, w * 12.0, w * 6.0}));
    EXPECT_EQ(engine.unfocused, (RhythmStateConfig{w * 1.5, w * 2.4, w * 9.6, w * 4.8}));
    EXPECT_EQ(engine.status_threshold, 60.0);  // never the persona's 65
}

TEST(PersonaPlugin, MissingValuesTakeTheDefaultsAndAMissingGroupContributesNothing) {
    auto plugin = plugin_from(R"({"a": )" + persona(R"({"writing": 3, "unfocused": {"step": 9.0, "decay": "x"}})") +
                              R"(, "b": )" + persona(R"({"writing": {}})") + "}");
    auto engine = calibrated_engine(100, 0.5);  // both at distance 0
    plugin.on_dynamics_update(engine, "Thinking", 0, 0);
    // Two equally near personas count 1 each, so each weight is 1 / (2 + 1e-9), just under 0.5.
    const double w = 1.0 / (2.0 + 1e-9);
    // Persona a's "writing" is a number, so it adds nothing, while b's empty object takes every
    // default. The sum isn't scaled back up: the mu_limit becomes about 0.45, not 0.9.
    EXPECT_EQ(engine.writing, (RhythmStateConfig{w * 0.9, w * 0.3, w * 15.0, w * 3.0}));
    // Only a has this group: its step of 9.0 is used, and the text "x" for decay falls back to
    // 3.0.
    EXPECT_EQ(engine.unfocused, (RhythmStateConfig{w * 1.5, w * 1.1, w * 9.0, w * 3.0}));
}

TEST(PersonaPlugin, NaNBaselineZeroesTheWeightsAndKeepsTheRules) {
    auto plugin = plugin_from(R"({"p": )" + persona(FULL_CONFIG) + "}");
    auto engine = calibrated_engine(std::nan(""), 0.5);
    plugin.on_dynamics_update(engine, "Thinking", 0, 0);
    // The weight must be a true 0.0; a NaN would fail the comparison, as NaN equals nothing.
    EXPECT_EQ(engine.persona_weights, (std::map<std::string, double>{{"p", 0.0}}));
    EXPECT_EQ(engine.writing, (RhythmStateConfig{0.9, 0.3, 15.0, 3.0}));
}

namespace {

// The weight of each persona after a match at the baseline, with the shipped tables.
std::map<std::string, double> shipped_match(double mu, double cv) {
    PersonaPlugin plugin;
    EXPECT_TRUE(load_embedded_archetypes(plugin));
    auto engine = calibrated_engine(mu, cv);
    plugin.on_dynamics_update(engine, "Thinking", 0, 0);
    return engine.persona_weights;
}

// Needs a non-empty map, since the result of max_element is dereferenced. On a tie the first name
// in map order wins.
std::string heaviest(const std::map<std::string, double>& weights) {
    return std::max_element(weights.begin(), weights.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

}  // namespace

TEST(PersonaPlugin, ShippedTableNearestPersonas) {
    // This baseline is exactly the midpoint pair of persona_008.
    auto weights = shipped_match(784.0, 2.0929632351920953);
    ASSERT_EQ(weights.size(), 126u);
    EXPECT_EQ(heaviest(weights), "persona_008");
    double sum = 0.0;
    for (const auto& [name, weight] : weights) sum += weight;
    // The 1e-9 in the divisor keeps the sum just below 1, by about 1e-9 at most, which is well
    // within the tolerance below.
    EXPECT_LT(sum, 1.0);
    EXPECT_NEAR(sum, 1.0, 1e-8);
    // Node 016 spans 145 to 155 and about 0.75 to 0.85, so (150, 0.8) is its centre.
    EXPECT_EQ(heaviest(shipped_match(150.0, 0.8)), "synthetic_node_016");
}

namespace {

struct BrokenCase {
    const char* name;
    std::string personas, willpower;
    const char* logged;
    // True where the persona table was sound and only the willpower table failed; the personas
    // then stay loaded.
    bool personas_kept;
};

}  // namespace

class BrokenTables : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTables, FailWholeAndAreLogged) {
    const auto& c = GetParam();
    PersonaPlugin plugin;
    // Placed just before the load, so that the text searched below begins with this load's output.
    const test_support::LogMark mark;
    auto result = load_archetypes(plugin, c.personas, c.willpower);
    const std::string log = mark.text();
    EXPECT_FALSE(result);
    EXPECT_NE(log.find(std::string("[CORE] [ERR114] ") + c.logged), std::string::npos) << log;
    EXPECT_EQ(plugin.archetypes->empty(), !c.personas_kept);
    // Empty in every case, even where only the persona table is bad and the willpower text would
    // load.
    EXPECT_TRUE(plugin.d1_library->empty());
}

const std::string GOOD = R"({"p": )" + persona("{}") + "}";

// The first six cases break the persona table and the last three the willpower table. Some
// expected texts stop after the fixed prefix, because the check is a search and the parser's own
// detail may follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTables,
    ::testing::Values(
        BrokenCase{"TrailingText", GOOD + "x", ONE_WILLPOWER, "Failed to parse embedded archetypes.json: ", false},
        BrokenCase{"MissingProfile", R"({"p": {"mu_limit_range": [1, 2], "cv_limit_range": [1, 2], "config": {}}})",
                   ONE_WILLPOWER, "Failed to parse embedded archetypes.json: missing field `profile`", false},
        BrokenCase{
            "RepeatedMember",
            R"({"p": {"config": {}, "config": {}, "mu_limit_range": [1, 2], "cv_limit_range": [1, 2], "profile": {}}})",
            ONE_WILLPOWER, "Failed to parse embedded archetypes.json: duplicate field `config`", false},
        BrokenCase{"ThreeNumberRange", R"({"p": )" + persona("{}", "[1, 2, 3]") + "}", ONE_WILLPOWER,
                   "Failed to parse embedded archetypes.json: invalid length 3", false},
        BrokenCase{
            "EntryNotAnObject", R"({"p": 5})", ONE_WILLPOWER,
            "Failed to parse embedded archetypes.json: invalid type: integer `5`, expected struct PersonaProfile",
            false},
        BrokenCase{"EmptyPersonas", "{}", ONE_WILLPOWER, "Embedded archetypes are empty", false},
        BrokenCase{"WillpowerBroken", GOOD, R"({"wp": {"config": {}}})",
                   "Failed to parse embedded l2_willpower_archetypes.json: missing field `profile`", true},
        BrokenCase{"WillpowerEntryNotAnObject", GOOD, R"({"wp": []})",
                   "Failed to parse embedded l2_willpower_archetypes.json: invalid type: sequence, expected struct "
                   "D1Archetype",
                   true},
        BrokenCase{"WillpowerEmpty", GOOD, " {} ", "Embedded D1 library is empty", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PersonaPlugin, RepeatedPersonaNameKeepsTheLaterEntry) {
    auto plugin = plugin_from(R"({"p": )" + persona("{}", "[1, 3]") + R"(, "p": )" + persona("{}", "[5, 7]") + "}");
    ASSERT_EQ(plugin.archetypes->size(), 1u);
    // The second range gives (5 + 7) / 2 = 6, where the first would give 2. A repeated persona
    // name is accepted, unlike a repeated member inside an entry.
    EXPECT_EQ(plugin.archetypes->at("p").mu_limit_range.midpoint(), 6.0);
}
