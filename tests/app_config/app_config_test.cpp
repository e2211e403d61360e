/*
 * Checks a cell that accepts one value only, and the conversion of a clock reading to whole
 * milliseconds since the epoch.
 */
#include "app_config/app_config.hpp"

#include <gtest/gtest.h>

TEST(SetOnceMillis, KeepsTheFirstValue) {
    app_config::SetOnceMillis cell;
    EXPECT_FALSE(cell.get().has_value());
    EXPECT_TRUE(cell.set(42));
    EXPECT_FALSE(cell.set(7));
    EXPECT_EQ(cell.get(), 42u);
}

TEST(MillisSinceEpoch, DropsTheSubMillisecondRest) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(app_config::millis_since_epoch(epoch), 0u);
    // 1 s and 999,999,999 ns are 1999.999999 ms, which is cut to 1999.
    EXPECT_EQ(app_config::millis_since_epoch(epoch + seconds(1) + nanoseconds(999'999'999)), 1999u);
    EXPECT_EQ(app_config::millis_since_epoch(epoch + milliseconds(1'765'000'000'123)), 1'765'000'000'123u);
}

TEST(MillisSinceEpoch, RefusesAClockBeforeTheEpoch) {
    using namespace std::chrono;
    // One nanosecond early would be cut to 0 ms, so the sign has to be checked before the fraction
    // is dropped.
    const auto before = system_clock::time_point{} - nanoseconds(1);
    auto millis = app_config::millis_since_epoch(before);
    ASSERT_FALSE(millis);
    EXPECT_EQ(millis.error(), "Time went backwards");
}
