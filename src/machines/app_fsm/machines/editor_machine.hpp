// editor: what is selected in the editor. Every event leads to its state from every state,
// itself included.
#pragma once
#include "app_fsm/types/contexts.hpp"
#include "app_fsm/types/events.hpp"
#include "app_fsm/types/states.hpp"
#include "ostrel_fsm/machine.hpp"

namespace app_fsm::machines {

using EditorMachine = ostrel_fsm::Machine<types::EditorState, types::EditorEvent, types::EditorContext>;

EditorMachine create_editor_fsm();

}  // namespace app_fsm::machines
