// StateKey: one state of one machine, the key behaviour trees are registered under.
//
//   text form   the machine id, a colon and the state name: editor:Text, project_io:Opened
//   JSON form   {"fsm":"Editor","state":"Text"}: the variant's name, not the machine id
//   parse_state_key(text) reads the text form; it fails with "Invalid state key format: {text}",
//   "Unknown FSM ID: {id}" or "Matching variant not found", checked in that order.
#pragma once
#include <concepts>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_fsm/result.hpp"
#include "states/types/states.hpp"

namespace states::types {

struct StateKey {
    // One alternative per machine, in this order: App, ProjectIo, UiPanel, Editor, AutoExport.
    using Variant = std::variant<AppState, ProjectIoState, UiPanelState, EditorState, AutoExportState>;

    template <class S>
    requires(std::same_as<S, AppState> || std::same_as<S, ProjectIoState> || std::same_as<S, UiPanelState> ||
             std::same_as<S, EditorState> || std::same_as<S, AutoExportState>) constexpr StateKey(S s)
        : state(s) {}  // implicit: a state names its own key

    Variant state;
    bool operator==(const StateKey&) const = default;
};

std::string_view machine_id(const StateKey& key);    // "editor"
std::string_view variant_name(const StateKey& key);  // "Editor"
std::string_view state_name(const StateKey& key);    // "Text"

std::string to_string(const StateKey& key);
ostrel_fsm::Result<StateKey> parse_state_key(std::string_view text);

std::string to_json(const StateKey& key);
std::string to_json(std::span<const StateKey> keys);  // a JSON array of key objects

// The keys of `keys` that belong to the machine `fsm_id`, in their order.
std::vector<StateKey> keys_of_machine(std::span<const StateKey> keys, std::string_view fsm_id);

}  // namespace states::types

template <>
struct std::hash<states::types::StateKey> {
    std::size_t operator()(const states::types::StateKey& key) const noexcept {
        const std::size_t value = std::visit([](auto s) { return static_cast<std::size_t>(s); }, key.state);
        return std::hash<std::size_t>{}(key.state.index() << 8 | value);
    }
};
