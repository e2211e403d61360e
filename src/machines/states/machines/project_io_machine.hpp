// project_io: whether a project is closed, loading, open or closing. Saving has transitions out
// but none in, and no state takes SAVE_START: a node save runs while the machine stays Opened.
#pragma once
#include "ostrel_fsm/machine.hpp"
#include "states/types/contexts.hpp"
#include "states/types/events.hpp"
#include "states/types/states.hpp"

namespace states::machines {

using ProjectIoMachine = ostrel_fsm::Machine<types::ProjectIoState, types::ProjectIoEvent, types::ProjectIoContext>;

ProjectIoMachine create_project_io_fsm();

}  // namespace states::machines
