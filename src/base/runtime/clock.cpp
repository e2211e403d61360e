#include "runtime/clock.hpp"

namespace runtime {

std::int64_t Clock::now_millis() const {
    // The cast truncates toward zero: 1999 microseconds after the epoch gives 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(TimePoint time) {
    std::lock_guard lock(mutex_);
    now_ = time;
}

void ManualClock::advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

}  // namespace runtime
