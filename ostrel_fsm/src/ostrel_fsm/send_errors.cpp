/*
 * Builds the message for each check in Machine::send that can refuse an event; send returns it as
 * the error of its Result.
 */
#include "ostrel_fsm/send_errors.hpp"

namespace ostrel_fsm::send_errors {

std::string invalid_event(std::string_view text) { return "Invalid event: " + std::string(text); }

// An unstarted machine with id m1 gives "Machine m1 is not running: Unstarted".
std::string not_running(std::string_view machine_id, MachineStatus status) {
    return "Machine " + std::string(machine_id) + " is not running: " + std::string(status_name(status));
}

std::string not_started() { return "Machine not started"; }

std::string state_not_found(std::string_view state) {
    return "Current state " + std::string(state) + " not found in machine";
}

// Takes the event's member name, whereas invalid_event repeats the raw text received.
std::string no_transition(std::string_view event_member, std::string_view state) {
    return "No transition found for event " + std::string(event_member) + " in state " + std::string(state);
}

std::string guard_failed(std::string_view event_member, std::string_view state) {
    return "Guard failed for event " + std::string(event_member) + " in state " + std::string(state);
}

}  // namespace ostrel_fsm::send_errors
