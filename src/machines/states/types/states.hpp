// The states of the five application machines, with their names in declaration order. A state's
// name is its only text: display, diagnostics, state keys and JSON all use it, case-sensitively.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace states::types {

// app: from language selection at launch to exit; Exiting is terminal.
enum class AppState : std::uint8_t { LanguageSelect, SkinSelect, Legal, Initialize, Updater, Restore, Main, Exiting };

// project_io: Saving is kept for compatibility and never entered; a node save runs while Opened.
enum class ProjectIoState : std::uint8_t { Closed, Loading, Opened, Saving, Closing };

// ui_panel: the main panel shown.
enum class UiPanelState : std::uint8_t { Main, Assets, MultiBind, Activity, Settings, Convert };

// editor: what is selected.
enum class EditorState : std::uint8_t { Idle, Text, Toc, Image, ErrorPanel };

// auto_export: Inactive while no project is open, Running while the periodic export runs.
enum class AutoExportState : std::uint8_t { Inactive, Running };

template <class S>
struct StateNames;

template <>
struct StateNames<AppState> {
    static constexpr std::array<std::string_view, 8> names{"LanguageSelect", "SkinSelect", "Legal", "Initialize",
                                                           "Updater",        "Restore",    "Main",  "Exiting"};
};
template <>
struct StateNames<ProjectIoState> {
    static constexpr std::array<std::string_view, 5> names{"Closed", "Loading", "Opened", "Saving", "Closing"};
};
template <>
struct StateNames<UiPanelState> {
    static constexpr std::array<std::string_view, 6> names{"Main",     "Assets",   "MultiBind",
                                                           "Activity", "Settings", "Convert"};
};
template <>
struct StateNames<EditorState> {
    static constexpr std::array<std::string_view, 5> names{"Idle", "Text", "Toc", "Image", "ErrorPanel"};
};
template <>
struct StateNames<AutoExportState> {
    static constexpr std::array<std::string_view, 2> names{"Inactive", "Running"};
};

template <class S>
concept MachineState = std::is_enum_v<S> && requires {
    StateNames<S>::names;
};

template <MachineState S>
std::string_view state_name(S state) {
    return StateNames<S>::names[static_cast<std::size_t>(state)];
}

// The state whose name is exactly `name`.
template <MachineState S>
std::optional<S> parse_state(std::type_identity<S>, std::string_view name) {
    const auto& names = StateNames<S>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<S>(i);
    return std::nullopt;
}

}  // namespace states::types
