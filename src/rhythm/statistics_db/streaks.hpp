// Writing streaks: the run of consecutive local days, ending today or yesterday, on which
// a project was written in (current), and the longest such run (longest). A day is active
// when its daily row has writing time or keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "statistics_db/pool.hpp"
#include "util/result.hpp"

namespace statistics_db::streaks {

struct Streaks {
    std::int32_t current = 0;
    std::int32_t longest = 0;
};

// From the active dates ("YYYY-MM-DD", newest first) and today's and yesterday's dates.
Streaks compute_streaks(const std::vector<std::string>& dates, std::string_view today, std::string_view yesterday);

struct AchievementsSummary {
    std::int32_t current_streak = 0;
    std::int32_t longest_streak = 0;
    std::int64_t last_updated_at = 0;  // ms of the last recomputation
};

// The streak update of a chunk store, inside its transaction: counted over the newest
// active dates (all of them when those form one unbroken current run), never lowering the
// stored longest streak.
Result<void> update_after_store(Connection& connection, std::int64_t project_row, std::int64_t now_ms);

// Recomputes the project's streak over all its active dates and stores it; "Project not
// found" when the project has no row.
Result<AchievementsSummary> recalculate(const Pool& pool, std::string_view project_id,
                                        const runtime::Clock& clock = runtime::system_clock());

// The stored streak; zeros when none was stored.
Result<AchievementsSummary> summary(const Pool& pool, std::string_view project_id);

}  // namespace statistics_db::streaks
