// The write guard of the project commands: files change only while the project I/O machine is
// Opened or Closing (the exit request's state, in which the last saves still land).
#pragma once
#include <optional>
#include <string_view>

#include "states/types/states.hpp"
#include "util/result.hpp"

namespace app_fsm {
class FsmManager;
}

namespace commands::project {

// The state a state text names exactly; any other text, and a missing machine, count as Closed.
states::types::ProjectIoState project_io_state_from(std::optional<std::string_view> state_text);

// Succeeds in Opened and Closing; otherwise "Cannot write: project_io is not in a writable
// lifecycle state (state=<state>)".
Result<void> check_project_io_writable(states::types::ProjectIoState state);

// The check on the "project_io" machine's state as it stands now; a snapshot, nothing held.
Result<void> ensure_project_io_writable(const app_fsm::FsmManager& manager);

}  // namespace commands::project
