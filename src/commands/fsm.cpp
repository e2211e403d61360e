// Only the rows so far: the bodies come with the state machines (see commands/not_available.hpp).
#include "commands/fsm.hpp"

#include "commands/not_available.hpp"

namespace commands::fsm {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"get_fsm_definition", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"get_fsm_state", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"get_fsm_telemetry", Mode::Async, {arg("fsmId", String), later_service("manager")}, not_available},
        {"send_fsm_event",
         Mode::Async,
         {arg("fsmId", String), arg("event", String), arg("source", OptionalString), later_service("manager")},
         not_available},
    };
}

}  // namespace commands::fsm
