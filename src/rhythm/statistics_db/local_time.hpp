// Calendar dates and local time as the statistics use them: dates are "YYYY-MM-DD" texts
// of the local calendar, local time is the C library's (the process's TZ).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace statistics_db {

// A "%Y-%m-%d" text as a calendar date; none when it is not one.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);

// Local midnight at the start of the date, ms since the Unix epoch; none when that local
// time does not exist or happens twice (a clock change at midnight).
std::optional<std::int64_t> local_midnight_ms(std::chrono::year_month_day date);

// Whether the database can date the time: its local calendar year, with the milliseconds
// truncated to seconds as the statements divide them, lies in 0000-9999, and it lies before
// UTC 10000-01-01. Needs no database, so the key path can ask it.
bool in_datable_years(std::int64_t ms);

// The refusal of a time outside those years, naming what it was: "Session start 5 lies ...".
std::string undatable_time_error(std::string_view what, std::int64_t ms);

// a + b held at the 64-bit limits: windows computed from caller-given times never wrap.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace statistics_db
