/*
 * Builds the machine that tracks the main panel shown, from a table of six rows, one for each
 * UiPanelEvent value.
 */
#include "states/machines/ui_panel_machine.hpp"

#include "states/machines/state_tables.hpp"

namespace states::machines {

using types::UiPanelEvent;
using types::UiPanelState;

UiPanelMachine create_ui_panel_fsm() {
    // Rows give an event and its target but no source state, because the current panel makes no
    // difference: GotoAssets leads to Assets from Settings just as from Main.
    return UiPanelMachine("ui_panel",
                          every_state_to<UiPanelMachine>({
                              {UiPanelEvent::GotoMain, UiPanelState::Main},
                              {UiPanelEvent::GotoAssets, UiPanelState::Assets},
                              {UiPanelEvent::GotoMultibind, UiPanelState::MultiBind},
                              {UiPanelEvent::GotoActivity, UiPanelState::Activity},
                              {UiPanelEvent::GotoSettings, UiPanelState::Settings},
                              {UiPanelEvent::GotoConvert, UiPanelState::Convert},
                          }),
                          UiPanelState::Main);
}

}  // namespace states::machines
