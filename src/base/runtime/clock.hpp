// The Clock seam: code whose behaviour depends on the wall clock (streaks, daily rotation,
// timestamps in records) asks a Clock, so tests can set and move time with a ManualClock.
// Waiting (timeouts, periodic loops) uses real time and does not go through the seam.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace runtime {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Milliseconds since the Unix epoch.
    std::int64_t now_millis() const;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// The process's one real clock.
const Clock& system_clock();

// A clock that only moves when told; safe to read and move from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : now_(start) {}
    TimePoint now() const override;
    void set(TimePoint time);
    void advance(std::chrono::system_clock::duration by);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

}  // namespace runtime
