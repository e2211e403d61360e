// app: the application's life, one way from language selection to Exiting, which has no node
// and so refuses every event.
#pragma once
#include "app_fsm/types/contexts.hpp"
#include "app_fsm/types/events.hpp"
#include "app_fsm/types/states.hpp"
#include "ostrel_fsm/machine.hpp"

namespace app_fsm::machines {

using AppLifecycleMachine = ostrel_fsm::Machine<types::AppState, types::AppEvent, types::AppLifecycleContext>;

AppLifecycleMachine create_app_lifecycle_fsm();

}  // namespace app_fsm::machines
