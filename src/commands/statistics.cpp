// Only the rows so far: the bodies come with the page calculator (see commands/not_available.hpp).
#include "commands/statistics.hpp"

#include "commands/not_available.hpp"

namespace commands::statistics {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"calculate_node_pages",
         Mode::Async,
         {arg("relPath", String), arg("charsPerLine", U32), arg("linesPerPage", U32), later_service("brokerState")},
         not_available},
        {"calculate_pages",
         Mode::Sync,
         {arg("charCount", U32), arg("charsPerLine", U32), arg("linesPerPage", U32)},
         not_available},
    };
}

}  // namespace commands::statistics
