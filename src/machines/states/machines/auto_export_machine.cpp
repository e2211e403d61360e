/*
 * Builds a two-state machine that starts Inactive and is switched by ProjectOpen and ProjectClose,
 * without budgets. Each state has an edge for one event, so a repeated ProjectOpen finds no
 * transition in Running.
 */
#include "states/machines/auto_export_machine.hpp"

#include "states/machines/state_tables.hpp"

namespace states::machines {

using types::AutoExportEvent;
using types::AutoExportState;

AutoExportMachine create_auto_export_fsm() {
    return AutoExportMachine(
        "auto_export",
        table_of<AutoExportMachine>({
            {AutoExportState::Inactive, AutoExportEvent::ProjectOpen, AutoExportState::Running, {}},
            {AutoExportState::Running, AutoExportEvent::ProjectClose, AutoExportState::Inactive, {}},
        }),
        AutoExportState::Inactive);
}

}  // namespace states::machines
