/*
 * Writes time points as RFC 3339 text and reads them back. The writers split a time into whole
 * seconds and nanoseconds, then join the date, fraction and offset texts. The parser checks the
 * fixed positions first, then the optional fraction, and takes all that remains as the zone.
 */
#include "util/timestamp.hpp"

#include <ctime>

#include <fmt/format.h>

namespace util {
namespace {

using namespace std::chrono;

struct Split {
    sys_seconds seconds;
    long nanos;  // 0 .. 999'999'999
};

Split split(TimePoint time) {
    auto ns = time_point_cast<nanoseconds>(time);
    // Rounding down keeps nanos non-negative before 1970 too: -0.25 s becomes -1 s and 750'000'000
    // ns.
    auto secs = floor<seconds>(ns);
    return {secs, static_cast<long>((ns - secs).count())};
}

// 120'000'000 gives ".120", 123'456'000 gives ".123456" and 1 gives ".000000001".
std::string fraction(long nanos) {
    if (nanos == 0) return "";
    if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

std::string date_time(sys_seconds seconds) {
    auto days = floor<std::chrono::days>(seconds);
    year_month_day ymd{days};
    hh_mm_ss hms{seconds - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::string offset_text(long offset_seconds) {
    char sign = offset_seconds < 0 ? '-' : '+';
    // The sign is taken off first so that division and remainder stay non-negative: -12600 gives
    // 210 minutes, written "-03:30".
    long minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
    return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Reads exactly `width` decimal digits at `pos`.
bool digits(std::string_view text, std::size_t pos, std::size_t width, int& out) {
    if (pos + width > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string rfc3339_utc(TimePoint time) {
    auto [seconds, nanos] = split(time);
    return date_time(seconds) + fraction(nanos) + "+00:00";
}

std::string rfc3339_utc_millis_z(TimePoint time) {
    auto [seconds, nanos] = split(time);
    // Cut, not rounded, so 999'999'999 ns gives .999 and never carries into the seconds.
    return fmt::format("{}.{:03}Z", date_time(seconds), nanos / 1'000'000);
}

std::string rfc3339_local(TimePoint time) {
    auto [seconds, nanos] = split(time);
    std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm local{};
    localtime_r(&t, &local);
    // Offsets with seconds (old local mean times) cannot be written; keep whole minutes so the
    // text still names the same wall-clock time.
    long offset = local.tm_gmtoff - local.tm_gmtoff % 60;
    // date_time writes UTC fields, so the time is shifted to make it show the local clock:
    // 00:15:02 with an offset of 32400 prints as 09:15:02+09:00.
    return date_time(seconds + std::chrono::seconds(offset)) + fraction(nanos) + offset_text(offset);
}

std::string rfc3339_local_now() { return rfc3339_local(system_clock::now()); }
std::string rfc3339_utc_now() { return rfc3339_utc(system_clock::now()); }

Result<TimePoint> parse_rfc3339(std::string_view text) {
    auto invalid = [&] { return err(fmt::format("invalid RFC 3339 timestamp `{}`", text)); };
    int y, mo, d, h, mi, s;
    // The shortest valid text has 19 characters up to the seconds and a one-letter zone. Testing
    // the size first also keeps the fixed indexes, and text[19] below, in range.
    if (text.size() < 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return invalid();
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the month lacks, such as 02-30. A leap second written as 60 is refused
    // too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return invalid();

    std::size_t pos = 19;
    long nanos = 0;
    if (text[pos] == '.') {
        std::size_t start = ++pos;
        // The first digit counts 100'000'000 ns and each further one a tenth of that: ".12" adds
        // 100'000'000 and 20'000'000. A tenth digit is refused, as scale is 0 by then.
        long scale = 100'000'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (pos - start >= 9) return invalid();
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return invalid();
    }

    long offset = 0;
    std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else {
        int oh, om;
        // The exact size means that text after the offset is an error.
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
            !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return invalid();
        offset = (oh * 60L + om) * 60L * (zone[0] == '-' ? -1 : 1);
    }

    // A local clock runs ahead of UTC by its offset, so that is subtracted: 09:15:02+09:00 becomes
    // 00:15:02 UTC.
    auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    return TimePoint{
        duration_cast<system_clock::duration>((local - seconds{offset}).time_since_epoch() + nanoseconds{nanos})};
}

}  // namespace util
