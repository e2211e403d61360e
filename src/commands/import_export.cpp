// Only the rows so far: the bodies come with the exporters (see commands/not_available.hpp).
#include "commands/import_export.hpp"

#include "commands/not_available.hpp"

namespace commands::import_export {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"cmd_get_supported_export_formats", Mode::Sync, {}, not_available},
        {"cmd_run_export",
         Mode::Async,
         {arg("format", String), arg("target", String), arg("targetBindId", String),
          arg("includeExportStates", StringArray), arg("planId", OptionalString), arg("options", Json),
          later_service("brokerState")},
         not_available},
    };
}

}  // namespace commands::import_export
