/*
 * Loads the two persona tables and blends the engine's rule settings from them. Loading runs
 * through one install step, fed either by texts parsed once and kept or by texts the caller gives,
 * and it stops at the first table that fails or is empty. The update hook then turns the distance
 * between the engine's baseline and each persona into weights, stores these in the engine and
 * overwrites its writing and unfocused settings with the weighted sums. The stored weights also
 * tell the hook whether a first match has been made.
 */
#include "writing_rhythm/persona.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "writing_rhythm/engine.hpp"

namespace writing_rhythm {

namespace {

using SharedPersonas = std::shared_ptr<const PersonaTable>;
using SharedWillpower = std::shared_ptr<const D1ArchetypeTable>;

// Moves a parsed table behind a shared pointer to const, so that handing it to another plugin
// copies only the pointer; an error passes through unchanged.
template <class Table>
Result<std::shared_ptr<const Table>> shared(Result<Table> table) {
    if (!table) return std::unexpected(std::move(table.error()));
    return std::make_shared<const Table>(std::move(*table));
}

void log_failure(std::string message) { logging::error(log_codes::LogCode::WrDataLoadFailed, std::move(message)); }

// Stores a table that loaded with entries; logs and answers the failure otherwise.
template <class Table>
Result<void> take_table(Result<std::shared_ptr<const Table>> table, std::shared_ptr<const Table>& slot,
                        std::string_view name, const char* empty_line, const char* empty_error) {
    if (!table) {
        log_failure(fmt::format("Failed to parse embedded {}: {}", name, table.error()));
        return std::unexpected(std::move(table.error()));
    }
    // The slot is filled before the check for entries, so an empty table replaces the former one,
    // while a table that failed to parse leaves the slot as it was.
    slot = std::move(*table);
    if (!slot->empty()) return {};
    log_failure(empty_line);
    return err(empty_error);
}

// The tables arrive as functions so that load_archetypes does not parse the willpower text when
// the persona table was refused.
Result<void> install(PersonaPlugin& plugin, const std::function<Result<SharedPersonas>()>& personas,
                     const std::function<Result<SharedWillpower>()>& willpower) {
    if (auto taken = take_table(personas(), plugin.archetypes, PERSONA_TABLE_NAME, "Embedded archetypes are empty",
                                "Empty archetypes");
        !taken)
        return taken;
    return take_table(willpower(), plugin.d1_library, WILLPOWER_TABLE_NAME, "Embedded D1 library is empty",
                      "Empty D1 library");
}

// One group's four numbers; the engine's initial values stand in for what is missing.
RhythmStateConfig group_config(const json::Value& group, RhythmStateConfig fallback) {
    // The fallback comes in by value and is overwritten key by key, so a missing or non-numeric
    // key keeps its default without touching the constants.
    if (!group.is_object()) return fallback;
    auto number = [&](const char* key, double& target) {
        auto found = group.find(key);
        if (found != group.end() && found->is_number()) target = found->get<double>();
    };
    number("mu_limit", fallback.mu_limit);
    number("cv_limit", fallback.cv_limit);
    number("step", fallback.step);
    number("decay", fallback.decay);
    return fallback;
}

constexpr RhythmStateConfig DEFAULT_WRITING{0.9, 0.3, 15.0, 3.0};
constexpr RhythmStateConfig DEFAULT_UNFOCUSED{1.5, 1.1, 15.0, 3.0};

void accumulate(RhythmStateConfig& sum, double weight, const RhythmStateConfig& value) {
    sum.mu_limit += weight * value.mu_limit;
    sum.cv_limit += weight * value.cv_limit;
    sum.step += weight * value.step;
    sum.decay += weight * value.decay;
}

}  // namespace

PersonaPlugin::PersonaPlugin()
    : archetypes(std::make_shared<const PersonaTable>()), d1_library(std::make_shared<const D1ArchetypeTable>()) {}

PersonaPlugin PersonaPlugin::with_embedded_tables() {
    PersonaPlugin plugin;
    (void)load_embedded_archetypes(plugin);  // every failure is logged
    return plugin;
}

Result<void> load_embedded_archetypes(PersonaPlugin& plugin) {
    // The static results keep errors as well as tables: a text that failed is not parsed again,
    // but each later load that meets the failure logs it anew.
    static const Result<SharedPersonas> personas = shared(read_persona_table(embedded_persona_text()));
    static const Result<SharedWillpower> willpower = shared(read_willpower_table(embedded_willpower_text()));
    return install(
        plugin, [] { return personas; }, [] { return willpower; });
}

Result<void> load_archetypes(PersonaPlugin& plugin, std::string_view persona_text, std::string_view willpower_text) {
    return install(
        plugin, [&] { return shared(read_persona_table(persona_text)); },
        [&] { return shared(read_willpower_table(willpower_text)); });
}

void PersonaPlugin::on_dynamics_update(WritingRhythmEventEngine& engine, std::string_view, double, double) {
    const bool first_match = engine.is_calibrated && engine.persona_weights.empty();
    // Empty weights mark the first run after calibration, which need not wait for a multiple of
    // 50.
    if (engine.event_count % 50 != 0 && !first_match) return;
    if (archetypes->empty()) return;

    // The name pointers refer to keys inside the table, which is const and stays held by the
    // plugin during the call.
    std::vector<std::pair<const std::string*, double>> distances;
    distances.reserve(archetypes->size());
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& [name, persona] : *archetypes) {
        // The divisors bring both axes to one scale: 45 off in mu gives 0.3, 0.32 off in cv gives
        // 0.4, and together a distance of 0.5.
        const double dmu = (engine.baseline_mu - persona.mu_limit_range.midpoint()) / 150.0;
        const double dcv = (engine.baseline_cv - persona.cv_limit_range.midpoint()) / 0.8;
        const double d = std::sqrt(dmu * dmu + dcv * dcv);
        if (d < nearest) nearest = d;  // false for NaN: skipped
        distances.emplace_back(&name, d);
    }
    double total = 0.0;
    for (auto& [name, d] : distances) {
        // Subtracting the nearest distance gives the closest persona exp(0) = 1, so the total
        // cannot underflow to 0 when every persona is far away. Distances 0.5 and 0.7 give 1 and
        // 0.368, hence weights of about 0.73 and 0.27.
        const double raw = std::exp(-5.0 * (d - nearest));
        d = std::isnan(raw) ? 0.0 : raw;
        total += d;
    }
    std::map<std::string, double> weights;
    double weight_sum = 0.0;
    for (const auto& [name, raw] : distances) {
        double weight = raw / (total + 1e-9);
        if (std::isnan(weight)) weight = 0.0;
        weights.emplace(*name, weight);
        weight_sum += weight;
    }
    engine.persona_weights = std::move(weights);
    // The sum is close to 1 unless no distance was usable; then the zero weights stay stored, but
    // the engine keeps its present settings.
    if (weight_sum < 0.001) return;

    RhythmStateConfig writing{}, unfocused{};
    for (const auto& [name, weight] : engine.persona_weights) {
        const JsonObject& config = archetypes->at(name).config;
        auto w = config.find("writing");
        auto u = config.find("unfocused");
        if (w == config.end() || u == config.end()) continue;
        accumulate(writing, weight, group_config(w->second, DEFAULT_WRITING));
        accumulate(unfocused, weight, group_config(u->second, DEFAULT_UNFOCUSED));
    }
    engine.writing = writing;
    engine.unfocused = unfocused;
    engine.status_threshold = 60.0;
}

}  // namespace writing_rhythm
