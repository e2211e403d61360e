/*
 * Pins the two embedded archetype tables down to their bytes, so a change to the data needs
 * matching changes here. The willpower text is rebuilt from a grid of endurance, recovery and
 * resilience levels and compared whole. The persona table is checked in two ways: through the
 * typed reader for midpoints, and as ordered JSON for entry order, number forms, value counts and
 * proportions.
 */
#include "writing_rhythm/archetypes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "support/temp_dir.hpp"

using namespace writing_rhythm;

namespace {

// The trailing slash matters, as file names are appended directly. The root comes from a macro
// that must be defined as a string literal when this is built.
const std::string DATA_DIR = std::string(OSTREL_SOURCE_DIR) + "/src/rhythm/writing_rhythm/data/";

json::Value parsed(std::string_view text) { return json::Value::parse(text); }

// A double as the tables write it: shortest round trip, whole values with ".0".
std::string number(double value) {
    // For example, 60.0 formats as "60" and becomes "60.0", while 0.5 already has its point and a
    // value with an exponent is left as it is.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The willpower text as its rules make it, from the published values.
std::string expected_willpower_text() {
    // Rows follow the endurance level e and columns the recovery level r. The values are kept as
    // text so that trailing digits such as those of 0.0012500000000000002 are compared exactly.
    const char* recovery[6][7] = {{"0.0012500000000000002", "0.003125", "0.005000000000000001", "0.006874999999999999",
                                   "0.008749999999999999", "0.010625", "0.0125"},
                                  {"0.0020000000000000005", "0.005000000000000001", "0.008000000000000002", "0.011",
                                   "0.013999999999999999", "0.017", "0.020000000000000004"},
                                  {"0.0027500000000000007", "0.006875000000000001", "0.011000000000000003", "0.015125",
                                   "0.01925", "0.023375000000000003", "0.027500000000000004"},
                                  {"0.0035000000000000005", "0.008749999999999999", "0.014000000000000002",
                                   "0.019249999999999996", "0.024499999999999997", "0.02975", "0.034999999999999996"},
                                  {"0.00425", "0.010625", "0.017", "0.023374999999999996", "0.029749999999999995",
                                   "0.036125000000000004", "0.0425"},
                                  {"0.005000000000000001", "0.0125", "0.020000000000000004", "0.027499999999999997",
                                   "0.034999999999999996", "0.0425", "0.05"}};
    const char* endurance[] = {"25.0", "40.0", "55.00000000000001", "70.0", "85.0", "100.0"};
    const char* recovery_stat[] = {"10.0", "25.0", "40.0", "54.99999999999999", "70.0", "85.0", "100.0"};
    // The comment line in each entry shows rounded levels, which differ from the stored values and
    // so need their own tables.
    const char* recovery_short[] = {"0.1", "0.2", "0.4", "0.5", "0.7", "0.8", "1.0"};
    const char* cross_day[] = {"0.01", "0.05500000000000001", "0.1"};
    // Here 0.05500000000000001 is shown as 0.06, and 0.1 as "0.10" with two decimals.
    const char* cross_day_short[] = {"0.01", "0.06", "0.10"};
    const char* stability[] = {"99.0", "94.5", "90.0"};
    const char* category[] = {"Agile", "Agile", "Balance", "Balance", "Endurance", "Endurance"};
    std::string text = "{\n";
    for (int i = 0; i < 126; ++i) {
        // Resilience s varies fastest, then recovery r, then endurance e: 6 * 7 * 3 = 126 entries.
        // For i = 100, e is 100 / 21 = 4, r is 16 / 3 = 5 and s is 100 % 3 = 1, and the entry is
        // named wp_101.
        const int e = i / 21, r = (i % 21) / 3, s = i % 3;
        // Runs from 60 minutes at e = 0 to 240 at e = 5, and both rates below are divided by it.
        const double minutes = 60.0 + 36.0 * e;
        const std::string name = fmt::format("wp_{:03d}", i + 1);
        // Arguments are numbered because the name and the minutes each appear twice. Doubled
        // braces print as single ones, and argument 12 is the comma, left out after the last
        // entry.
        text += fmt::format(
            "  \"{0}\": {{\n    \"config\": {{\n      \"w_max_minutes\": {1},\n      \"alpha\": {2},\n"
            "      \"decay_rate\": {3},\n      \"recovery_rate_scale\": {4},\n      \"cross_day_decay\": {5},\n"
            "      \"cognitive_inertia\": 0.1\n    }},\n    \"profile\": {{\n"
            "      \"title\": \"Willpower Archetype {0}\",\n      \"category\": \"{6}\",\n"
            "      \"comment\": \"Endurance: {1}min, Recovery: {7}, Resilience: {8}\",\n      \"stats\": {{\n"
            "        \"持続力\": {9},\n        \"回復力\": {10},\n        \"安定性\": {11},\n"
            "        \"集中効率\": 50.0,\n        \"適応性\": 50.0\n      }}\n    }}\n  }}{12}\n",
            name, number(minutes), number(0.025 / minutes), number(0.1 / minutes), recovery[e][r], cross_day[s],
            category[e], recovery_short[r], cross_day_short[s], endurance[e], recovery_stat[r], stability[s],
            i < 125 ? "," : "");
    }
    // The text ends at the brace with no newline, so an editor that adds one to the data file
    // would break the comparison.
    return text + "}";
}

}  // namespace

// Catches a build whose embedded copy differs from the data files in the source tree.
TEST(ArchetypeTables, EmbeddedTextsAreTheFilesInTheTree) {
    EXPECT_EQ(embedded_persona_text(), test_support::read_file(DATA_DIR + "archetypes.json"));
    EXPECT_EQ(embedded_willpower_text(), test_support::read_file(DATA_DIR + "l2_willpower_archetypes.json"));
}

TEST(ArchetypeTables, WillpowerTextIsExactlyWhatItsRulesMake) {
    // The size is in bytes, so each Japanese character in the stat names counts as three in UTF-8.
    // A wrong length shows up here as two short numbers before the full texts are compared.
    EXPECT_EQ(embedded_willpower_text().size(), 75884u);
    EXPECT_EQ(embedded_willpower_text(), expected_willpower_text());
}

TEST(ArchetypeTables, BothReadBackWith126Entries) {
    auto personas = read_persona_table(embedded_persona_text());
    auto willpower = read_willpower_table(embedded_willpower_text());
    // Checked before any dereference, with the reader's error text as the failure message.
    ASSERT_TRUE(personas) << personas.error();
    ASSERT_TRUE(willpower) << willpower.error();
    EXPECT_EQ(personas->size(), 126u);
    EXPECT_EQ(willpower->size(), 126u);
    // (774 + 794) / 2 = 784. This pair of midpoints is also the baseline that the matching test
    // uses to find persona_008.
    EXPECT_EQ(personas->at("persona_008").mu_limit_range.midpoint(), 784.0);
    EXPECT_EQ(personas->at("persona_008").cv_limit_range.midpoint(), 2.0929632351920953);
    EXPECT_EQ(personas->at("synthetic_node_000").mu_limit_range.midpoint(), 75.0);
    EXPECT_EQ(personas->at("synthetic_node_000").cv_limit_range.midpoint(), 0.4);
}

TEST(ArchetypeTables, PersonaTableLayoutAndExampleEntry) {
    const json::Value table = parsed(embedded_persona_text());
    std::vector<std::string> names;
    for (const auto& [name, entry] : table.items()) names.push_back(name);
    ASSERT_EQ(names.size(), 126u);  // and no name twice: the ordered reader keeps repeats apart
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 126u);
    // The entries aren't sorted by name, so this order is part of what is pinned.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"persona_008", "persona_049", "persona_032"}));
    // Indices 0 to 99 hold the free persona rows, 100 the human one, and 101 to 125 the synthetic
    // nodes 000 to 024.
    EXPECT_EQ(names[100], "human_persona_01");
    for (int k = 0; k < 25; ++k) EXPECT_EQ(names[101 + k], fmt::format("synthetic_node_{:03d}", k));

    // A copy, because the comment is erased from it below. The comment is only required to be a
    // string; its wording isn't pinned.
    json::Value p008 = table.at("persona_008");
    EXPECT_TRUE(p008["profile"]["comment"].is_string());
    p008["profile"].erase("comment");
    const json::Value example = parsed(R"({
      "mu_limit_range": [774, 794], "cv_limit_range": [1.9929632351920952, 2.1929632351920954],
      "config": {"writing": {"mu_limit": 1.25, "cv_limit": 2.5, "step": 12.0, "decay": 12.0},
                 "unfocused": {"mu_limit": 1.875, "cv_limit": 3.0, "step": 9.600000000000001, "decay": 9.600000000000001},
                 "idle": {"timeout_ms": 10000, "step": 50.0, "decay": 10.0},
                 "status_threshold": 60.0, "adaptive_sensitivity": 0.5},
      "best_iou": 0.75,
      "profile": {"title": "persona_008: 低速安定バランス型", "category": "低速安定バランス型",
                  "stats": {"速度": 23.4, "精密性": 46.9, "瞬発力": 10.0, "持続力": 25.0, "適応性": 50.0},
                  "raw_params": {"mu_limit": 1.25, "cv_limit": 2.5, "step": 12.0, "decay": 12.0, "sensitivity": 0.5}}})");
    // Comparing the dumped texts also tells the integer 774 from 774.0, a difference that the
    // parsed numbers alone could hide.
    EXPECT_EQ(p008.dump(), example.dump());  // member order too
    const auto text = embedded_persona_text();
    // Parsing drops whitespace, so the indentation is checked on the raw text.
    EXPECT_NE(text.find("  \"persona_008\": {\n    \"mu_limit_range\": [\n      774,\n      794\n    ],\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST(ArchetypeTables, FreePersonaRowsKeepTheirBoundsAndProportions) {
    const json::Value table = parsed(embedded_persona_text());
    // Each map counts how many rows use a value. Doubles work as keys because equal decimals in
    // the table parse to the same double.
    std::map<double, int> mu, cv, step, decay;
    std::set<std::tuple<double, double, double, double>> combinations;
    double min_centre = 1e9, max_centre = 0, min_cv = 1e9, max_cv = 0;
    for (const auto& [name, entry] : table.items()) {
        // The prefix test also leaves out human_persona_01, which has "persona_" only in the
        // middle.
        if (!name.starts_with("persona_")) continue;
        const auto& w = entry["config"]["writing"];
        ++mu[w["mu_limit"].get<double>()];
        ++cv[w["cv_limit"].get<double>()];
        ++step[w["step"].get<double>()];
        ++decay[w["decay"].get<double>()];
        combinations.emplace(w["mu_limit"], w["cv_limit"], w["step"], w["decay"]);
        const auto& range = entry["mu_limit_range"];
        ASSERT_TRUE(range[0].is_number_integer()) << name;
        EXPECT_EQ(range[1].get<int>() - range[0].get<int>(), 20) << name;
        // Each range is 20 wide, so its centre is the lower bound plus 10, as 774 + 10 = 784.
        min_centre = std::min(min_centre, range[0].get<double>() + 10);
        max_centre = std::max(max_centre, range[0].get<double>() + 10);
        const double low = entry["cv_limit_range"][0];
        // The upper bound carries rounding from an addition, so this is compared with a tolerance,
        // while the products below must match exactly.
        EXPECT_NEAR(entry["cv_limit_range"][1].get<double>(), low + 0.2, 1e-12) << name;
        min_cv = std::min(min_cv, low);
        max_cv = std::max(max_cv, low);
        const auto& u = entry["config"]["unfocused"];
        EXPECT_EQ(u["mu_limit"].get<double>(), w["mu_limit"].get<double>() * 1.5) << name;
        // Exact on purpose: 12.0 * 0.8 is 9.600000000000001 in doubles, and the table stores just
        // that.
        EXPECT_EQ(u["decay"].get<double>(), w["decay"].get<double>() * 0.8) << name;
        const double iou = entry["best_iou"];
        EXPECT_TRUE(iou >= 0.5 && iou <= 1.0) << name;
        EXPECT_FALSE(entry.contains("is_synthetic")) << name;
    }
    // The counts in each of these four maps add up to 100, the number of free rows: here 19 + 33 +
    // 48.
    EXPECT_EQ(mu, (std::map<double, int>{{0.95, 19}, {1.1, 33}, {1.25, 48}}));
    EXPECT_EQ(cv, (std::map<double, int>{{1.8, 55}, {2.5, 38}, {3.2, 7}}));
    EXPECT_EQ(step, (std::map<double, int>{{12.0, 43}, {18.0, 57}}));
    EXPECT_EQ(decay, (std::map<double, int>{{6.0, 76}, {12.0, 24}}));
    // The values above would allow 3 * 3 * 2 * 2 = 36 combinations; 26 of them occur.
    EXPECT_EQ(combinations.size(), 26u);
    EXPECT_EQ(min_centre, 214);
    EXPECT_EQ(max_centre, 998);
    // These two bound the lower ends of the cv ranges, not their centres.
    EXPECT_EQ(min_cv, 0.9010724686595423);
    EXPECT_EQ(max_cv, 2.896458509356834);
}

TEST(ArchetypeTables, SyntheticAndHumanEntries) {
    const json::Value table = parsed(embedded_persona_text());
    const auto& node = table.at("synthetic_node_016");  // k div 5 = 3, k mod 5 = 1
    // Synthetic ranges are written with ".0", unlike the integer bounds of the free rows, and the
    // dump keeps that difference visible.
    EXPECT_EQ(node["mu_limit_range"].dump(), "[145.0,155.0]");
    EXPECT_EQ(node["cv_limit_range"].dump(), "[0.75,0.8500000000000001]");
    EXPECT_EQ(node["config"]["unfocused"].dump(), R"({"mu_limit":1.425,"cv_limit":2.16,"step":14.4,"decay":4.8})");
    // The table keeps its own threshold of 65, although a match sets the engine to 60 whatever the
    // persona says.
    EXPECT_EQ(node["config"]["status_threshold"], 65.0);
    EXPECT_EQ(node["is_synthetic"], true);
    EXPECT_EQ(node["profile"]["stats"]["持続力"], 58.3);
    const auto& human = table.at("human_persona_01");
    EXPECT_EQ(human["profile"]["category"], "至高の創造主型");
    EXPECT_EQ(human["best_iou"], 0.8235294117647058);
    EXPECT_EQ(human["config"]["unfocused"]["decay"], 9.600000000000001);
}
