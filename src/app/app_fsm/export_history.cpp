/*
 * Passes export look-ups and records on to the statistics database while a pool is held.
 */
#include "app_fsm/export_history.hpp"

#include "statistics_db/stats.hpp"

namespace app_fsm {

Result<std::optional<std::int64_t>> ExportHistory::last_success(std::string_view plan_id) const {
    // Success with no value also stands for a plan without successes, so callers that need the
    // difference ask available() first.
    if (!pool_) return std::nullopt;
    return statistics_db::stats::last_export_success(*pool_, plan_id);
}

Result<void> ExportHistory::record_export(std::string_view plan_id, std::string_view project_key,
                                          std::string_view trigger, std::int64_t success_at) const {
    if (!pool_) return {};
    return statistics_db::stats::record_export(*pool_, plan_id, project_key, trigger, success_at);
}

}  // namespace app_fsm
