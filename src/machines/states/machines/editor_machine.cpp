/*
 * Builds a machine in which the latest event alone decides the state, starting from Idle.
 * every_state_to expands the five pairs into five nodes of five transitions each, so one added
 * pair extends every node.
 */
#include "states/machines/editor_machine.hpp"

#include "states/machines/state_tables.hpp"

namespace states::machines {

using types::EditorEvent;
using types::EditorState;

EditorMachine create_editor_fsm() {
    return EditorMachine("editor",
                         every_state_to<EditorMachine>({
                             {EditorEvent::SelectText, EditorState::Text},
                             {EditorEvent::SelectToc, EditorState::Toc},
                             {EditorEvent::SelectImage, EditorState::Image},
                             {EditorEvent::ClearSelection, EditorState::Idle},
                             {EditorEvent::SelectErrorPanel, EditorState::ErrorPanel},
                         }),
                         EditorState::Idle);
}

}  // namespace states::machines
