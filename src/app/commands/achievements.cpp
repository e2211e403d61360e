/*
 * Answers the two streak commands. Both take the same path: database_pool gets the pool from the
 * call, a function of statistics_db::streaks works on it for the given projectId, and summary_json
 * turns the outcome into the reply. An error at either step ends the command and is passed on
 * unchanged.
 */
#include "commands/achievements.hpp"

#include "commands/statistics.hpp"
#include "statistics_db/streaks.hpp"
#include "writing_rhythm/manager.hpp"

namespace commands::achievements {

namespace {

using statistics_db::streaks::AchievementsSummary;

// Takes the whole Result, so a handler can hand over the outcome of its database call directly;
// the summary is dereferenced only after the error check.
Result<json::Value> summary_json(const Result<AchievementsSummary>& summary) {
    if (!summary) return std::unexpected(summary.error());
    return json::Value{{"current_streak", summary->current_streak},
                       {"longest_streak", summary->longest_streak},
                       {"last_updated_at", summary->last_updated_at}};
}

Result<json::Value> recalculate_achievements(ipc::Call& call) {
    auto pool = statistics::database_pool(call);
    // Without this return, *pool below would dereference a failed result.
    if (!pool) return std::unexpected(pool.error());
    return summary_json(statistics_db::streaks::recalculate(*pool, call.string("projectId")));
}

Result<json::Value> get_wr_achievements_summary(ipc::Call& call) {
    auto pool = statistics::database_pool(call);
    if (!pool) return std::unexpected(pool.error());
    return summary_json(statistics_db::streaks::summary(*pool, call.string("projectId")));
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    using ::writing_rhythm::WritingRhythmManager;
    return {
        {"get_wr_achievements_summary",
         Mode::Async,
         {arg("projectId", String), service<WritingRhythmManager>("state")},
         get_wr_achievements_summary},
        {"recalculate_achievements",
         Mode::Async,
         {arg("projectId", String), service<WritingRhythmManager>("state")},
         recalculate_achievements},
    };
}

}  // namespace commands::achievements
