// ui_panel: the main panel shown. Every event leads to its panel from every panel, itself
// included.
#pragma once
#include "app_fsm/types/contexts.hpp"
#include "app_fsm/types/events.hpp"
#include "app_fsm/types/states.hpp"
#include "ostrel_fsm/machine.hpp"

namespace app_fsm::machines {

using UiPanelMachine = ostrel_fsm::Machine<types::UiPanelState, types::UiPanelEvent, types::UiPanelContext>;

UiPanelMachine create_ui_panel_fsm();

}  // namespace app_fsm::machines
