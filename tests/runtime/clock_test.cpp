/*
 * Tests the time source that other code reads through the Clock interface. The manual clock stands
 * still until advance() or set() is called and can be read while another thread moves it; the
 * system clock is compared with the standard library's.
 */
#include "runtime/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono;

TEST(Clock, AManualClockMovesOnlyWhenTold) {
    // One minute before midnight, so advancing by two minutes lands at 00:01 on the next day.
    runtime::ManualClock clock(sys_days{2025y / 3 / 1} + 23h + 59min);
    const runtime::Clock& seam = clock;
    auto start = seam.now();
    EXPECT_EQ(seam.now(), start);
    clock.advance(2min);
    EXPECT_EQ(seam.now(), start + 2min);
    EXPECT_EQ(floor<days>(seam.now()), sys_days{2025y / 3 / 2}) << "crossed midnight";
    clock.set(sys_days{1970y / 1 / 1} + 1500ms);
    EXPECT_EQ(seam.now_millis(), 1500);
}

TEST(Clock, TheSystemClockFollowsRealTime) {
    // Readings taken before and after bracket the clock's own, so no tolerance is needed here.
    auto before = system_clock::now();
    auto seen = runtime::system_clock().now();
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, system_clock::now());
    EXPECT_NEAR(static_cast<double>(runtime::system_clock().now_millis()),
                static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()),
                1000.0);
}

TEST(Clock, AManualClockCanBeMovedWhileOthersRead) {
    runtime::ManualClock clock;
    std::thread mover([&] {
        for (int i = 0; i < 1000; ++i) clock.advance(1ms);
    });
    auto last = clock.now();
    for (int i = 0; i < 1000; ++i) {
        auto now = clock.now();
        // A torn or stale read would show up as time going backwards.
        ASSERT_GE(now, last);
        last = now;
    }
    mover.join();
    // A default clock starts at the epoch, so 1000 steps of 1 ms give exactly 1000.
    EXPECT_EQ(clock.now_millis(), 1000);
}

}  // namespace
