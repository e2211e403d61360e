#include "statistics_db/local_time.hpp"

#include <ctime>

#include <fmt/format.h>
#include <limits>
#include <set>

namespace statistics_db {

namespace {

std::optional<int> read_number(std::string_view& text, std::size_t max_digits) {
    std::size_t n = 0;
    int value = 0;
    while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9')
        value = value * 10 + (text[n++] - '0');
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool read_hyphen(std::string_view& text) {
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    auto year = read_number(text, 4);
    if (!year || !read_hyphen(text)) return std::nullopt;
    auto month = read_number(text, 2);
    if (!month || !read_hyphen(text)) return std::nullopt;
    auto day = read_number(text, 2);
    if (!day || !text.empty()) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                     std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<std::int64_t> local_midnight_ms(std::chrono::year_month_day date) {
    // Midnight as if it were UTC; the local midnights are that minus one of the offsets in
    // force around the date. A real one is the instant whose local time reads the date's
    // 00:00:00 under the same offset.
    auto utc_midnight = std::chrono::sys_days(date).time_since_epoch() / std::chrono::seconds(1);
    std::set<long> offsets;
    for (long hours = -36; hours <= 36; hours += 6) {
        std::time_t t = static_cast<std::time_t>(utc_midnight + hours * 3600);
        std::tm local{};
        if (localtime_r(&t, &local)) offsets.insert(local.tm_gmtoff);
    }
    std::set<std::time_t> midnights;
    for (long offset : offsets) {
        std::time_t t = static_cast<std::time_t>(utc_midnight - offset);
        std::tm local{};
        if (!localtime_r(&t, &local) || local.tm_gmtoff != offset) continue;
        if (local.tm_year + 1900 == static_cast<int>(date.year()) &&
            local.tm_mon + 1 == static_cast<int>(static_cast<unsigned>(date.month())) &&
            local.tm_mday == static_cast<int>(static_cast<unsigned>(date.day())) && local.tm_hour == 0 &&
            local.tm_min == 0 && local.tm_sec == 0)
            midnights.insert(t);
    }
    if (midnights.size() != 1) return std::nullopt;
    return static_cast<std::int64_t>(*midnights.begin()) * 1000;
}

bool in_datable_years(std::int64_t ms) {
    // 0000-01-01 and 10000-01-01 in UTC; no local offset moves a time by two days.
    constexpr std::int64_t FIRST_UTC_MS = -62167219200000, END_UTC_MS = 253402300800000, TWO_DAYS_MS = 172800000;
    if (ms >= FIRST_UTC_MS + TWO_DAYS_MS && ms < END_UTC_MS - TWO_DAYS_MS) return true;
    // The database dates no time from UTC 10000-01-01 on, though west of UTC its local year is 9999.
    if (ms >= END_UTC_MS) return false;
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return false;
    const long year = 1900L + local.tm_year;
    return year >= 0 && year <= 9999;
}

std::string undatable_time_error(std::string_view what, std::int64_t ms) {
    return fmt::format("{} {} lies outside the local calendar years 0000 to 9999", what, ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace statistics_db
