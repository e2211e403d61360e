// Only the rows so far: the bodies come with the background runner, the behaviour trees
// and the extensions (see commands/not_available.hpp).
#include "commands/extensions.hpp"

#include "commands/not_available.hpp"
#include "extensions/writing_rhythm/engine/manager.hpp"

namespace commands::extensions {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"background_run_aggregation",
         Mode::Async,
         {arg("payload", Json), later_service("runner"),
          ipc::service<::extensions::writing_rhythm::WritingRhythmManager>("wrManager")},
         not_available},
        {"get_flow_logs", Mode::Async, {later_service("logManager")}, not_available},
        {"get_runtime_snapshot",
         Mode::Async,
         {later_service("fsmManager"), later_service("extensionRunner"), later_service("extensionRegistry"),
          later_service("logManager")},
         not_available},
        {"get_system_definition",
         Mode::Async,
         {later_service("fsmManager"), later_service("extensionRegistry")},
         not_available},
    };
}

}  // namespace commands::extensions
