// ui_panel: the main panel shown. Every event leads to its panel from every panel, itself
// included.
#pragma once
#include "ostrel_fsm/machine.hpp"
#include "states/types/contexts.hpp"
#include "states/types/events.hpp"
#include "states/types/states.hpp"

namespace states::machines {

using UiPanelMachine = ostrel_fsm::Machine<types::UiPanelState, types::UiPanelEvent, types::UiPanelContext>;

UiPanelMachine create_ui_panel_fsm();

}  // namespace states::machines
