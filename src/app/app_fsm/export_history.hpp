// The export history that limits how often an automatic plan runs and records its successes.
// Without the statistics database the history is absent: every plan is due, nothing is
// recorded, and nothing says so.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace app_fsm {

class ExportHistory {
public:
    explicit ExportHistory(std::optional<statistics_db::Pool> pool = std::nullopt) : pool_(std::move(pool)) {}

    bool available() const { return pool_.has_value(); }
    // The newest success of the plan (milliseconds since the Unix epoch); none before its first
    // and none without the database.
    Result<std::optional<std::int64_t>> last_success(std::string_view plan_id) const;
    // Without the database nothing is written and the call succeeds.
    Result<void> record_export(std::string_view plan_id, std::string_view project_key, std::string_view trigger,
                               std::int64_t success_at) const;

private:
    std::optional<statistics_db::Pool> pool_;
};

}  // namespace app_fsm
