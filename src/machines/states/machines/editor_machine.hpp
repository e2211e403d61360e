// editor: what is selected in the editor. Every event leads to its state from every state,
// itself included.
#pragma once
#include "ostrel_fsm/machine.hpp"
#include "states/types/contexts.hpp"
#include "states/types/events.hpp"
#include "states/types/states.hpp"

namespace states::machines {

using EditorMachine = ostrel_fsm::Machine<types::EditorState, types::EditorEvent, types::EditorContext>;

EditorMachine create_editor_fsm();

}  // namespace states::machines
