// Local wall-clock times for tests that pin the process's zone (TZ).
#pragma once
#include <cstdint>

namespace test_support {

// The local time as ms since the Unix epoch; throws when the zone has no such time.
std::int64_t local_ms(int year, int month, int day, int hour = 0, int minute = 0);

}  // namespace test_support
