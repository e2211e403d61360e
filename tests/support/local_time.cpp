/*
 * Turns local calendar fields into epoch milliseconds through mktime, in the process's current
 * zone.
 */
#include "support/local_time.hpp"

#include <ctime>
#include <stdexcept>

namespace test_support {

std::int64_t local_ms(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // Negative: mktime works out itself whether daylight saving applies.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) throw std::runtime_error("no such local time");
    return static_cast<std::int64_t>(t) * 1000;
}

}  // namespace test_support
