/*
 * Turns state keys into text and JSON, reads the text form back, and filters keys by machine. One
 * table ties each alternative of the key's variant to a machine id, a JSON name and a parser for
 * that machine's states. Writing finds the row by the variant's index, while reading searches the
 * rows by id. A table row out of step with the variant would still compile, but keys would then
 * carry another machine's names.
 */
#include "states/types/state_key.hpp"

#include <array>

#include "ostrel_fsm/json_text.hpp"

namespace states::types {
namespace {

// Wraps the parser of each state enum in one common signature, so that the table can hold all five
// as plain function pointers.
template <class S>
std::optional<StateKey> key_named(std::string_view state) {
    if (auto found = parse_state(std::type_identity<S>{}, state)) return StateKey(*found);
    return std::nullopt;
}

struct MachineRow {
    std::string_view id;
    std::string_view variant;
    std::optional<StateKey> (*key_named)(std::string_view state);
};

// Indexed like StateKey::Variant.
constexpr std::array<MachineRow, 5> MACHINES{{
    {"app", "App", &key_named<AppState>},
    {"project_io", "ProjectIo", &key_named<ProjectIoState>},
    {"ui_panel", "UiPanel", &key_named<UiPanelState>},
    {"editor", "Editor", &key_named<EditorState>},
    {"auto_export", "AutoExport", &key_named<AutoExportState>},
}};

}  // namespace

std::string_view machine_id(const StateKey& key) { return MACHINES[key.state.index()].id; }
std::string_view variant_name(const StateKey& key) { return MACHINES[key.state.index()].variant; }
std::string_view state_name(const StateKey& key) {
    // The inner call receives a plain enum, so the template from states.hpp is the exact match.
    // The StateKey overload, reachable through the implicit constructor, would call itself without
    // end.
    return std::visit([](auto s) { return state_name(s); }, key.state);
}

std::string to_string(const StateKey& key) {
    std::string out(machine_id(key));
    out += ':';
    out += state_name(key);
    return out;
}

ostrel_fsm::Result<StateKey> parse_state_key(std::string_view text) {
    const auto colon = text.find(':');
    // Exactly one colon is accepted: "editor" and "editor:Text:x" fail here. "editor:" passes and
    // fails further down, since no state has an empty name.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return std::unexpected("Invalid state key format: " + std::string(text));
    const std::string_view id = text.substr(0, colon);
    for (const auto& machine : MACHINES) {
        if (machine.id != id) continue;
        if (auto key = machine.key_named(text.substr(colon + 1))) return *key;
        // Ids are unique in the table, so a known id with an unknown state ends the search here
        // and is not reported as an unknown machine.
        return std::unexpected("Matching variant not found");
    }
    return std::unexpected("Unknown FSM ID: " + std::string(id));
}

std::string to_json(const StateKey& key) {
    std::string out = "{\"fsm\":";
    ostrel_fsm::json_text::append_string(out, variant_name(key));
    out += ",\"state\":";
    ostrel_fsm::json_text::append_string(out, state_name(key));
    out += '}';
    return out;
}

std::string to_json(std::span<const StateKey> keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        out += to_json(keys[i]);
    }
    out += ']';
    return out;
}

std::vector<StateKey> keys_of_machine(std::span<const StateKey> keys, std::string_view fsm_id) {
    std::vector<StateKey> out;
    for (const auto& key : keys)
        if (machine_id(key) == fsm_id) out.push_back(key);
    return out;
}

}  // namespace states::types
