// The log system's time source, a seam so that tests can set the moment.
#pragma once
#include <cstdint>
#include <string>

namespace logging {

// A local date and time with its offset from UTC.
struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    long utc_offset_seconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

// The operating system's current local time.
class RealClock final : public Clock {
public:
    LocalDateTime now() const override;
};

// "2026-12-15 09:30:00.123": milliseconds truncated, always three digits.
std::string format_timestamp(const LocalDateTime& moment);

// "2026-12-15".
std::string format_date(const LocalDateTime& moment);

}  // namespace logging
