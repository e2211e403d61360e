/*
 * Builds the project_io machine from a flat list of edges. A project goes from Closed through
 * Loading to Opened; a failed load falls back to Closed, CloseProject returns there directly, and
 * ExitStart goes by way of Closing.
 */
#include "states/machines/project_io_machine.hpp"

#include "states/machines/state_tables.hpp"

namespace states::machines {

using namespace std::chrono_literals;
using types::ProjectIoEvent;
using types::ProjectIoState;

ProjectIoMachine create_project_io_fsm() {
    using S = ProjectIoState;
    using E = ProjectIoEvent;
    // table_of stores edges by state and event, so a second edge with the same pair would replace
    // the first. The 10s budget applies to Loading, the target of its edge.
    return ProjectIoMachine("project_io",
                            table_of<ProjectIoMachine>({
                                {S::Closed, E::LoadStart, S::Loading, 10s},
                                {S::Loading, E::LoadSuccess, S::Opened, {}},
                                {S::Loading, E::LoadFail, S::Closed, {}},
                                {S::Opened, E::CloseProject, S::Closed, {}},
                                {S::Opened, E::ExitStart, S::Closing, {}},
                                {S::Saving, E::SaveSuccess, S::Opened, {}},
                                {S::Saving, E::SaveSuccessClean, S::Opened, {}},
                                {S::Saving, E::SaveFail, S::Opened, {}},
                                {S::Saving, E::ExitStart, S::Closing, {}},
                                {S::Closing, E::ExitDone, S::Closed, {}},
                            }),
                            S::Closed);
}

}  // namespace states::machines
