// The events of the five application machines, with both their texts in declaration order: the
// member name (LoadStart), the diagnostic form of messages and definitions, and the event text
// (LOAD_START), the display form and the only text that parses to the event. One text may
// belong to two machines (EXIT_START); it is always parsed by the machine it is sent to.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace states::types {

enum class AppEvent : std::uint8_t {
    LanguageSelected,
    SkinSelected,
    LegalAccepted,
    InitSuccess,
    UpdaterDone,
    RestoreDone,
    ExitStart,
};

enum class ProjectIoEvent : std::uint8_t {
    LoadStart,
    LoadSuccess,
    LoadFail,
    SaveStart,
    SaveSuccess,
    SaveSuccessClean,
    SaveFail,
    CloseProject,
    ExitStart,
    ExitDone,
};

// GotoMultibind (GOTO_MULTIBIND) is written with a small b, unlike the state MultiBind.
enum class UiPanelEvent : std::uint8_t { GotoMain, GotoAssets, GotoMultibind, GotoActivity, GotoSettings, GotoConvert };

enum class EditorEvent : std::uint8_t { SelectText, SelectToc, SelectImage, ClearSelection, SelectErrorPanel };

enum class AutoExportEvent : std::uint8_t { ProjectOpen, ProjectClose };

struct EventTexts {
    std::string_view member;
    std::string_view text;
};

template <class E>
struct EventNames;

template <>
struct EventNames<AppEvent> {
    static constexpr std::array<EventTexts, 7> texts{{
        {"LanguageSelected", "LANGUAGE_SELECTED"},
        {"SkinSelected", "SKIN_SELECTED"},
        {"LegalAccepted", "LEGAL_ACCEPTED"},
        {"InitSuccess", "INIT_SUCCESS"},
        {"UpdaterDone", "UPDATER_DONE"},
        {"RestoreDone", "RESTORE_DONE"},
        {"ExitStart", "EXIT_START"},
    }};
};
template <>
struct EventNames<ProjectIoEvent> {
    static constexpr std::array<EventTexts, 10> texts{{
        {"LoadStart", "LOAD_START"},
        {"LoadSuccess", "LOAD_SUCCESS"},
        {"LoadFail", "LOAD_FAIL"},
        {"SaveStart", "SAVE_START"},
        {"SaveSuccess", "SAVE_SUCCESS"},
        {"SaveSuccessClean", "SAVE_SUCCESS_CLEAN"},
        {"SaveFail", "SAVE_FAIL"},
        {"CloseProject", "CLOSE_PROJECT"},
        {"ExitStart", "EXIT_START"},
        {"ExitDone", "EXIT_DONE"},
    }};
};
template <>
struct EventNames<UiPanelEvent> {
    static constexpr std::array<EventTexts, 6> texts{{
        {"GotoMain", "GOTO_MAIN"},
        {"GotoAssets", "GOTO_ASSETS"},
        {"GotoMultibind", "GOTO_MULTIBIND"},
        {"GotoActivity", "GOTO_ACTIVITY"},
        {"GotoSettings", "GOTO_SETTINGS"},
        {"GotoConvert", "GOTO_CONVERT"},
    }};
};
template <>
struct EventNames<EditorEvent> {
    static constexpr std::array<EventTexts, 5> texts{{
        {"SelectText", "SELECT_TEXT"},
        {"SelectToc", "SELECT_TOC"},
        {"SelectImage", "SELECT_IMAGE"},
        {"ClearSelection", "CLEAR_SELECTION"},
        {"SelectErrorPanel", "SELECT_ERROR_PANEL"},
    }};
};
template <>
struct EventNames<AutoExportEvent> {
    static constexpr std::array<EventTexts, 2> texts{{
        {"ProjectOpen", "PROJECT_OPEN"},
        {"ProjectClose", "PROJECT_CLOSE"},
    }};
};

template <class E>
concept MachineEvent = std::is_enum_v<E> && requires {
    EventNames<E>::texts;
};

template <MachineEvent E>
std::string_view event_text(E event) {
    return EventNames<E>::texts[static_cast<std::size_t>(event)].text;
}

template <MachineEvent E>
std::string_view event_member_name(E event) {
    return EventNames<E>::texts[static_cast<std::size_t>(event)].member;
}

// The event whose event text is exactly `text`, byte for byte.
template <MachineEvent E>
std::optional<E> parse_event(std::type_identity<E>, std::string_view text) {
    const auto& texts = EventNames<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i].text == text) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace states::types
