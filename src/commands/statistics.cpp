// Only the rows so far: the bodies come with the activity database (see commands/not_available.hpp).
#include "commands/statistics.hpp"

#include "commands/not_available.hpp"

namespace commands::statistics {

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::later_service, ipc::Mode;
    return {
        {"close_wr_session",
         Mode::Async,
         {arg("sessionId", I64), arg("endTs", I64), arg("focusSecs", I32), later_service("state")},
         not_available},
        {"get_wr_achievements_summary", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
        {"get_wr_aggregate_stats", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
        {"get_wr_daily_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), later_service("state")},
         not_available},
        {"get_wr_export_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), later_service("state")},
         not_available},
        {"get_wr_hourly_stats",
         Mode::Async,
         {arg("projectId", String), arg("dayStartMs", I64), later_service("state")},
         not_available},
        {"get_wr_minute_stats",
         Mode::Async,
         {arg("projectId", String), arg("hourStartMs", I64), later_service("state")},
         not_available},
        {"get_wr_o1_stats",
         Mode::Async,
         {arg("projectId", String), arg("fromMs", I64), arg("toMs", I64), arg("step", OptionalString),
          later_service("state")},
         not_available},
        {"open_wr_session",
         Mode::Async,
         {arg("projectId", String), arg("startTs", I64), later_service("state")},
         not_available},
        {"recalculate_achievements", Mode::Async, {arg("projectId", String), later_service("state")}, not_available},
    };
}

}  // namespace commands::statistics
