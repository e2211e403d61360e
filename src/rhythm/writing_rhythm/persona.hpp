// The persona plugin: after calibration and then every 50th counted event it measures how far
// the writer's baseline lies from each typing persona and retunes the engine's two rule
// records to the weighted blend of the nearest personas' configurations.
#pragma once
#include <memory>
#include <string_view>

#include "writing_rhythm/archetypes.hpp"
#include "writing_rhythm/plugin.hpp"

namespace writing_rhythm {

class PersonaPlugin final : public WritingRhythmPlugin {
public:
    // Both tables empty; see load_embedded_archetypes.
    PersonaPlugin();
    // A plugin with the embedded tables loaded (a failure is logged and leaves a table empty).
    static PersonaPlugin with_embedded_tables();

    void on_dynamics_update(WritingRhythmEventEngine& engine, std::string_view status, double mean, double cv) override;

    // Read-only once loaded, so engines built from the same texts share them.
    std::shared_ptr<const PersonaTable> archetypes;
    std::shared_ptr<const D1ArchetypeTable> d1_library;
};

// Fills the plugin's tables from the embedded texts (parsed once per process). Each failure is
// logged (Error, WrDataLoadFailed) and answered; the willpower table is read only after the
// persona table loaded with at least one entry.
Result<void> load_embedded_archetypes(PersonaPlugin& plugin);
// The same from given texts.
Result<void> load_archetypes(PersonaPlugin& plugin, std::string_view persona_text, std::string_view willpower_text);

}  // namespace writing_rhythm
