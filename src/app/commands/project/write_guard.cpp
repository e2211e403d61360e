/*
 * Decides whether project files may be written, in three functions that build on each other: one
 * turns a state text into a state, one judges that state, and the last puts the manager's current
 * state through both.
 */
#include "commands/project/write_guard.hpp"

#include <fmt/format.h>

#include "app_fsm/manager.hpp"

namespace commands::project {

using states::types::ProjectIoState;

ProjectIoState project_io_state_from(std::optional<std::string_view> state_text) {
    if (!state_text) return ProjectIoState::Closed;
    // The empty `type_identity` value tells the parser which state type to read the text as.
    return states::types::parse_state(std::type_identity<ProjectIoState>{}, *state_text)
        .value_or(ProjectIoState::Closed);
}

Result<void> check_project_io_writable(ProjectIoState state) {
    if (state == ProjectIoState::Opened || state == ProjectIoState::Closing) return {};
    return err(fmt::format("Cannot write: project_io is not in a writable lifecycle state (state={})",
                           states::types::state_name(state)));
}

Result<void> ensure_project_io_writable(const app_fsm::FsmManager& manager) {
    return check_project_io_writable(project_io_state_from(manager.get_state("project_io")));
}

}  // namespace commands::project
