// The messages of a refused send, one per check, in the order the checks run.
#pragma once
#include <string>
#include <string_view>

#include "ostrel_fsm/status.hpp"

namespace ostrel_fsm::send_errors {

std::string invalid_event(std::string_view text);
std::string not_running(std::string_view machine_id, MachineStatus status);
std::string not_started();
std::string state_not_found(std::string_view state);
std::string no_transition(std::string_view event_member, std::string_view state);
std::string guard_failed(std::string_view event_member, std::string_view state);

}  // namespace ostrel_fsm::send_errors
