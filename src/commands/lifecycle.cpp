// Only the rows so far: the bodies come with the exit sequence (see commands/not_available.hpp).
#include "commands/lifecycle.hpp"

#include "commands/not_available.hpp"

namespace commands::lifecycle {

std::vector<ipc::CommandRow> rows() {
    using ipc::later_service, ipc::Mode;
    return {
        {"cmd_begin_app_exit",
         Mode::Async,
         {later_service("manager"), later_service("runner"), later_service("lifecycle")},
         not_available},
        {"cmd_final_shutdown", Mode::Async, {later_service("lifecycle")}, not_available},
    };
}

}  // namespace commands::lifecycle
