// Only the rows so far: the bodies come with the writing-rhythm engine (see commands/not_available.hpp).
#include "commands/writing_rhythm.hpp"

#include "commands/not_available.hpp"

namespace commands::writing_rhythm {

// Whatever its name, mode or arguments, each row here ends in the same not_available handler, so
// the table fixes how a command is called while no rhythm code runs.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    // wr_push_key names two services, wrManager and fsmManager; the other rows name a single one,
    // state. wr_get_status and wr_reset are the only Sync rows, and they list no argument besides
    // that service.
    return {
        {"wr_flush",
         Mode::Async,
         {arg("projectId", String), arg("debugTempId", String), later_service("state")},
         not_available},
        {"wr_get_history",
         Mode::Async,
         {arg("projectId", String), arg("startTs", I64), arg("endTs", I64), later_service("state")},
         not_available},
        {"wr_get_status", Mode::Sync, {later_service("state")}, not_available},
        {"wr_init_project", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
        {"wr_push_event",
         Mode::Async,
         {arg("projectId", String), arg("ms", I64), arg("timestamp", I64), later_service("state")},
         not_available},
        {"wr_push_key",
         Mode::Async,
         {arg("projectId", String), arg("count", I32), arg("debugTempId", String), later_service("wrManager"),
          later_service("fsmManager")},
         not_available},
        {"wr_reset", Mode::Sync, {later_service("state")}, not_available},
    };
}

}  // namespace commands::writing_rhythm
