/*
 * Keeps three slow averages of the rhythm scores and matches them against the archetypes to
 * estimate a willpower limit. set_archetypes reduces the table to the figures the match reads;
 * update then moves the averages, measures the distance to the candidates, turns distances into
 * weights and blends the candidates' minutes into w_limit. archetypes_ and weights_ are paired by
 * index, so a new table must drop the old weights.
 */
#include "writing_rhythm/d1.hpp"

#include <cmath>
#include <limits>

#include "writing_rhythm/archetypes.hpp"

namespace writing_rhythm {

namespace {

double input(const ScoreMap& inputs, std::string_view key) {
    auto found = inputs.find(key);
    return found == inputs.end() ? 0.0 : found->second;
}

// A number member of a JSON object, or the fallback when it is missing or not a number.
double number_or(const json::Value& object, const char* key, double fallback) {
    if (!object.is_object()) return fallback;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return fallback;
    return found->get<double>();
}

double number_or(const JsonObject& object, const char* key, double fallback) {
    auto found = object.find(key);
    if (found == object.end() || !found->second.is_number()) return fallback;
    return found->second.get<double>();
}

}  // namespace

void D1CognitiveEngine::set_archetypes(const D1ArchetypeTable& table) {
    archetypes_.clear();
    weights_.clear();
    archetypes_.reserve(table.size());
    for (const auto& [id, archetype] : table) {
        Figures figures;
        figures.id = id;
        auto stats = archetype.profile.find("stats");
        if (!archetype.profile.empty() && stats != archetype.profile.end() && stats->second.is_object()) {
            figures.candidate = true;
            figures.efficiency = number_or(stats->second, "集中効率", 50.0);
            figures.stability = number_or(stats->second, "安定性", 50.0);
            figures.endurance = number_or(stats->second, "持続力", 50.0);
        }
        figures.w_max_minutes = number_or(archetype.config, "w_max_minutes", 120.0);
        archetypes_.push_back(std::move(figures));
    }
}

std::map<std::string, double> D1CognitiveEngine::archetype_weights() const {
    std::map<std::string, double> out;
    for (std::size_t i = 0; i < weights_.size(); ++i)
        if (archetypes_[i].candidate) out.emplace(archetypes_[i].id, weights_[i]);
    return out;
}

void D1CognitiveEngine::update(const ScoreMap& inputs) {
    // Each call moves an average a twentieth of the way to its input: from 0, a steady 100 gives 5
    // and then 9.75. Thinking is divided by 100 first, so it is kept on a scale of 0 to 1.
    state.writing = 0.95 * state.writing + 0.05 * input(inputs, "writing");
    state.unfocused = 0.95 * state.unfocused + 0.05 * input(inputs, "unfocused");
    state.thinking = 0.95 * state.thinking + 0.05 * (input(inputs, "thinking") / 100.0);

    const double w = state.writing / 100.0;
    const double u = state.unfocused / 100.0;
    const double t = state.thinking;
    std::vector<double> distances(archetypes_.size(), std::numeric_limits<double>::quiet_NaN());
    double nearest = std::numeric_limits<double>::infinity();
    bool any_candidate = false;
    for (std::size_t i = 0; i < archetypes_.size(); ++i) {
        const Figures& a = archetypes_[i];
        if (!a.candidate) continue;
        any_candidate = true;
        const double dw = w - a.efficiency / 100.0;
        // Stability counts against unfocused: a stability of 80 expects an unfocused share of 0.2.
        const double du = u - (100.0 - a.stability) / 100.0;
        const double dt = t - a.endurance / 100.0;
        distances[i] = std::sqrt(dw * dw + 1.5 * du * du + dt * dt);
        if (distances[i] < nearest) nearest = distances[i];  // false for NaN: skipped
    }
    if (any_candidate) {
        std::vector<double> raw(archetypes_.size(), 0.0);
        double total = 0.0;
        for (std::size_t i = 0; i < archetypes_.size(); ++i) {
            if (!archetypes_[i].candidate) continue;
            // Measured from the nearest candidate, the best match gets 1 however far away it is,
            // so the exponentials cannot all shrink to 0. A candidate 0.2 further off gets
            // exp(-1), about 0.37.
            const double r = std::exp(-5.0 * (distances[i] - nearest));
            raw[i] = std::isnan(r) ? 0.0 : r;
            total += raw[i];
        }
        double minutes = 0.0;
        for (std::size_t i = 0; i < archetypes_.size(); ++i) {
            const double weight = raw[i] / (total + 0.000000001);
            raw[i] = std::isnan(weight) ? 0.0 : weight;
            if (archetypes_[i].candidate) minutes += raw[i] * archetypes_[i].w_max_minutes;
        }
        weights_ = std::move(raw);
        // Minutes become seconds: a blend of 120 gives 7200. Without a candidate the limit keeps
        // its earlier value.
        w_limit = 60.0 * minutes;
    }
    w_current = w_limit;
    const double factor = state.writing / 100.0;
    r_current = w_limit * (std::isnan(factor) ? 0.0 : factor);
}

std::string_view D1CognitiveEngine::get_d1_direction() const {
    // The order decides: an unfocused average above 15 gives "Stress" even when writing is above
    // 60.
    if (state.unfocused > 15.0) return "Stress";
    if (state.thinking * 100.0 > 40.0) return "Thinking";
    if (state.writing > 60.0) return "Flow";
    return "Normal";
}

}  // namespace writing_rhythm
