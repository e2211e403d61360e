// auto_export: whether the periodic export runs (Running while a project is open).
#pragma once
#include "ostrel_fsm/machine.hpp"
#include "states/types/contexts.hpp"
#include "states/types/events.hpp"
#include "states/types/states.hpp"

namespace states::machines {

using AutoExportMachine = ostrel_fsm::Machine<types::AutoExportState, types::AutoExportEvent, types::AutoExportContext>;

AutoExportMachine create_auto_export_fsm();

}  // namespace states::machines
