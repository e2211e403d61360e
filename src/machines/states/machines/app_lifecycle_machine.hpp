// app: the application's life, one way from language selection to Exiting, which has no node
// and so refuses every event.
#pragma once
#include "ostrel_fsm/machine.hpp"
#include "states/types/contexts.hpp"
#include "states/types/events.hpp"
#include "states/types/states.hpp"

namespace states::machines {

using AppLifecycleMachine = ostrel_fsm::Machine<types::AppState, types::AppEvent, types::AppLifecycleContext>;

AppLifecycleMachine create_app_lifecycle_fsm();

}  // namespace states::machines
