/*
 * Turns an entry time and an optional budget into elapsed seconds and an exceeded flag.
 */
#include "ostrel_fsm/budget.hpp"

#include <algorithm>

namespace ostrel_fsm {

BudgetStatus measure_budget(Instant entered_at, std::optional<Duration> budget, Instant now) {
    const Duration elapsed = std::max(Duration::zero(), std::chrono::duration_cast<Duration>(now - entered_at));
    // Splitting off whole seconds first keeps the nanosecond part exact: 2.5 s becomes 2 plus
    // 500000000 / 1e9.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = elapsed - secs;
    return BudgetStatus{
        .exceeded = budget.has_value() && elapsed > *budget,
        .elapsed_secs = static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9,
    };
}

}  // namespace ostrel_fsm
