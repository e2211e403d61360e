/*
 * Checks the writing of time points as RFC 3339 text in UTC and in local time, and the reading of
 * such text back into time points. Most expected texts stand for one fixed instant plus a fraction
 * of a second, so only the fraction and the offset vary. Local time depends on the TZ variable of
 * the whole process, which a guard object sets and puts back.
 */
#include "util/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

// Sets TZ for one test and puts the old value back. POSIX rules need no zone database.
class LocalZone {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold once the variable changes. tzset makes the C library take up the new zone.
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // A variable that was not set is removed again, as an empty TZ is not the same as none.
    ~LocalZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// Gives 2025-01-31 00:15:02 UTC plus the fraction. The cast to the system clock's own step would
// cut off digits finer than that step.
util::TimePoint at(nanoseconds sub_second) {
    return util::TimePoint{duration_cast<system_clock::duration>(
        (sys_days{2025y / 1 / 31} + 0h + 15min + 2s).time_since_epoch() + sub_second)};
}

// Digits come in groups of three: 120ms is written .120 and not .12, while 1us needs six digits
// and 1ns all nine.
TEST(Rfc3339, FractionHasTheFewestOfZeroThreeSixOrNineDigits) {
    struct Case {
        nanoseconds fraction;
        const char* utc;
    } cases[] = {
        {0ns, "2025-01-31T00:15:02+00:00"},
        {123ms, "2025-01-31T00:15:02.123+00:00"},
        {120ms, "2025-01-31T00:15:02.120+00:00"},
        {1ms, "2025-01-31T00:15:02.001+00:00"},
        {123456us, "2025-01-31T00:15:02.123456+00:00"},
        {1us, "2025-01-31T00:15:02.000001+00:00"},
        {123456789ns, "2025-01-31T00:15:02.123456789+00:00"},
        {1ns, "2025-01-31T00:15:02.000000001+00:00"},
        {999999999ns, "2025-01-31T00:15:02.999999999+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::rfc3339_utc(at(c.fraction)), c.utc);
}

// POSIX zone texts count hours west of Greenwich as positive, so the sign is the reverse of the
// one written: JST-9 gives +09:00 and turns 00:15 into 09:15, EST5 gives -05:00 and 19:15 of the
// day before.
TEST(Rfc3339, LocalTimeCarriesTheLocalOffset) {
    struct Case {
        const char* tz;
        const char* expected;
    } cases[] = {
        {"UTC0", "2025-01-31T00:15:02.123456+00:00"},  // zero offset is still numeric
        {"JST-9", "2025-01-31T09:15:02.123456+09:00"},       {"NPT-5:45", "2025-01-31T06:00:02.123456+05:45"},
        {"EST5", "2025-01-30T19:15:02.123456-05:00"},  // crosses back a day
        {"<-0330>3:30", "2025-01-30T20:45:02.123456-03:30"},
    };
    for (const auto& c : cases) {
        // Made inside the loop, so each case puts TZ back before the next one sets it.
        LocalZone zone(c.tz);
        EXPECT_EQ(util::rfc3339_local(at(123456us)), c.expected) << c.tz;
    }
}

TEST(Rfc3339, LocalOffsetFollowsDaylightSavingTime) {
    // One hour ahead of UTC, and two from the last Sunday of March to the last Sunday of October;
    // so 12:00 UTC on 1 July reads 14:00.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(util::rfc3339_local(at(0ns)), "2025-01-31T01:15:02+01:00");
    auto summer = util::TimePoint{sys_days{2025y / 7 / 1} + 12h};
    EXPECT_EQ(util::rfc3339_local(summer), "2025-07-01T14:00:00+02:00");
}

TEST(Rfc3339, MillisecondsWithZ) {
    EXPECT_EQ(util::rfc3339_utc_millis_z(at(108ms)), "2025-01-31T00:15:02.108Z");
    EXPECT_EQ(util::rfc3339_utc_millis_z(at(0ns)), "2025-01-31T00:15:02.000Z");
    // Finer digits are cut off, not rounded: 108.999999 ms stays .108.
    EXPECT_EQ(util::rfc3339_utc_millis_z(at(108999999ns)), "2025-01-31T00:15:02.108Z");
}

TEST(Rfc3339, NowTextsAreNeverZulu) {
    LocalZone zone("UTC0");
    for (const std::string& text : {util::rfc3339_utc_now(), util::rfc3339_local_now()}) {
        EXPECT_EQ(text.back() == 'Z', false) << text;
        EXPECT_EQ(text.substr(text.size() - 6), "+00:00");
        EXPECT_TRUE(util::parse_rfc3339(text)) << text;
    }
}

// Every text names the same second, so one expected instant serves all: 19:15:02 at -05:00 is
// 00:15:02 UTC on the next day. A small t or z is read like the capital.
TEST(ParseRfc3339, ReadsWhatTheWritersWriteAndOtherOffsets) {
    struct Case {
        const char* text;
        nanoseconds fraction;
    } cases[] = {
        {"2025-01-31T00:15:02+00:00", 0ns},
        {"2025-01-31T00:15:02.5Z", 500ms},
        {"2025-01-31T00:15:02.123z", 123ms},
        {"2025-01-31t09:15:02.123456+09:00", 123456us},
        {"2025-01-30T19:15:02.123456789-05:00", 123456789ns},
        {"2025-01-31T06:00:02+05:45", 0ns},
    };
    for (const auto& c : cases) {
        auto parsed = util::parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, at(c.fraction)) << c.text;
    }
    // An offset that is no whole hour shows that its minutes survive the way out and back.
    LocalZone zone("NPT-5:45");
    auto time = at(123456789ns);
    EXPECT_EQ(util::parse_rfc3339(util::rfc3339_local(time)), time);
}

TEST(ParseRfc3339, RefusesMalformedText) {
    const char* cases[] = {
        "",
        "2025-01-31",
        "2025-01-31 00:15:02+00:00",   // space instead of T
        "2025-01-31T00:15:02",         // no offset
        "2025-01-31T00:15:02.+00:00",  // empty fraction
        "2025-01-31T00:15:02.1234567890Z",
        "2025-02-30T00:15:02Z",  // no such day
        "2025-13-01T00:15:02Z",
        "2025-01-31T24:00:00Z",
        "2025-01-31T00:15:02+0900",
        "2025-01-31T00:15:02+09:00 ",
    };
    // The text must match to its very end, so even one trailing space is refused, and the error
    // quotes the input unchanged.
    for (const char* text : cases) {
        auto parsed = util::parse_rfc3339(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), std::string("invalid RFC 3339 timestamp `") + text + "`");
    }
}

}  // namespace
