// The machines' monotonic time, behind a seam: entered times and budgets read now(), and tests
// install a ManualClock to step time instead of waiting for it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace ostrel_fsm {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The steady clock, installed until set_clock replaces it.
const Clock& steady_clock();

// Installs the clock every machine reads from now on; it must outlive its use. nullptr puts the
// steady clock back.
void set_clock(const Clock* clock);

Instant now();

// A clock that moves only when told; safe to read and move from several threads.
class ManualClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(nanos_.load())); }
    void advance(Duration by) { nanos_ += by.count(); }

private:
    std::atomic<std::int64_t> nanos_{0};
};

}  // namespace ostrel_fsm
