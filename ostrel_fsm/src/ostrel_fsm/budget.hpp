// How long a machine has been in its current state, measured against the state's budget. An
// exceeded budget is only reported; nothing acts on it.
#pragma once
#include <optional>

#include "ostrel_fsm/clock.hpp"

namespace ostrel_fsm {

struct BudgetStatus {
    bool exceeded = false;      // a budget is set and strictly less than the time elapsed
    double elapsed_secs = 0.0;  // since the state was entered; never negative
};

BudgetStatus measure_budget(Instant entered_at, std::optional<Duration> budget, Instant now);

}  // namespace ostrel_fsm
