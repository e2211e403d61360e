/*
 * Turns the system clock into broken-down local time and formats it as the text used in log lines
 * and daily file names.
 */
#include "logging/clock.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace logging {

LocalDateTime RealClock::now() const {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    // The cast to seconds truncates toward zero, so 0.3 s before the epoch gives 0 s and
    // -300,000,000 ns; the correction below makes that -1 s and 700,000,000 ns.
    auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
    if (nanos.count() < 0) {  // before the epoch: keep the fraction positive
        secs -= seconds(1);
        nanos += seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    localtime_r(&t, &local);
    LocalDateTime out;
    // The C library counts years from 1900 and months from 0.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.nanosecond = static_cast<std::uint32_t>(nanos.count());
    out.utc_offset_seconds = local.tm_gmtoff;
    return out;
}

std::string format_timestamp(const LocalDateTime& m) {
    // Integer division cuts the fraction: 999,999,999 ns gives 999, so it never grows to a fourth
    // digit.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", m.year, m.month, m.day, m.hour, m.minute, m.second,
                       m.nanosecond / 1'000'000);
}

std::string format_date(const LocalDateTime& m) { return fmt::format("{:04}-{:02}-{:02}", m.year, m.month, m.day); }

}  // namespace logging
