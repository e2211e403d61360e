/*
 * Keeps one process-wide clock pointer, which now() reads on each call.
 */
#include "ostrel_fsm/clock.hpp"

namespace ostrel_fsm {
namespace {

class SteadyClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

std::atomic<const Clock*> installed_clock{nullptr};

}  // namespace

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

// Release pairs with the acquire in now(): a thread that sees the pointer also sees the clock it
// points to fully built.
void set_clock(const Clock* clock) { installed_clock.store(clock, std::memory_order_release); }

Instant now() {
    const Clock* clock = installed_clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->now() : std::chrono::steady_clock::now();
}

}  // namespace ostrel_fsm
