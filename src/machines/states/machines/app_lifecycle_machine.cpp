/*
 * Builds the app machine from a single chain of seven edges, one event per state, so no step can
 * be skipped or taken back.
 */
#include "states/machines/app_lifecycle_machine.hpp"

#include "states/machines/state_tables.hpp"

namespace states::machines {

using namespace std::chrono_literals;
using types::AppEvent;
using types::AppState;

// Exiting leaves by no edge, so it has no node.
AppLifecycleMachine create_app_lifecycle_fsm() {
    // A budget belongs to the state being entered: 30s on the LegalAccepted edge limits
    // Initialize, and 20s on InitSuccess limits Updater. Empty braces mean no budget. The machine
    // type is spelled out because it cannot be deduced from a braced list.
    return AppLifecycleMachine("app",
                               table_of<AppLifecycleMachine>({
                                   {AppState::LanguageSelect, AppEvent::LanguageSelected, AppState::SkinSelect, {}},
                                   {AppState::SkinSelect, AppEvent::SkinSelected, AppState::Legal, {}},
                                   {AppState::Legal, AppEvent::LegalAccepted, AppState::Initialize, 30s},
                                   {AppState::Initialize, AppEvent::InitSuccess, AppState::Updater, 20s},
                                   {AppState::Updater, AppEvent::UpdaterDone, AppState::Restore, {}},
                                   {AppState::Restore, AppEvent::RestoreDone, AppState::Main, {}},
                                   {AppState::Main, AppEvent::ExitStart, AppState::Exiting, {}},
                               }),
                               AppState::LanguageSelect);
}

}  // namespace states::machines
