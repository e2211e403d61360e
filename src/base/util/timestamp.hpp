// RFC 3339 timestamps as the record files carry them: the offset is always numeric
// (+hh:mm, "+00:00" for UTC, never "Z"), and the fraction of a second has 0, 3, 6 or 9
// digits, the fewest that show it exactly (…:02 / …:02.120 / …:02.123456 / …:02.123456789).
// One older import path writes UTC with exactly three digits and "Z"; it has its own writer.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

using TimePoint = std::chrono::system_clock::time_point;

// Local time (the TZ of the process) with the local offset, e.g. 2025-01-31T09:15:02.123456+09:00.
std::string rfc3339_local(TimePoint time);
// UTC with the offset "+00:00", e.g. 2025-01-31T00:15:02.123+00:00.
std::string rfc3339_utc(TimePoint time);
// UTC with exactly three fraction digits and "Z", e.g. 2025-03-01T09:15:42.108Z.
std::string rfc3339_utc_millis_z(TimePoint time);

std::string rfc3339_local_now();
std::string rfc3339_utc_now();

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)" ("T" and "Z" in either case; a fraction of
// 1 to 9 digits). Error: "invalid RFC 3339 timestamp `text`".
Result<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace util
