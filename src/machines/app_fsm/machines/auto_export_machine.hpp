// auto_export: whether the periodic export runs (Running while a project is open).
#pragma once
#include "app_fsm/types/contexts.hpp"
#include "app_fsm/types/events.hpp"
#include "app_fsm/types/states.hpp"
#include "ostrel_fsm/machine.hpp"

namespace app_fsm::machines {

using AutoExportMachine = ostrel_fsm::Machine<types::AutoExportState, types::AutoExportEvent, types::AutoExportContext>;

AutoExportMachine create_auto_export_fsm();

}  // namespace app_fsm::machines
