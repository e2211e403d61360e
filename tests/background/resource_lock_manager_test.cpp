/*
 * Checks that a named lock has one holder at a time and that different names do not hinder each
 * other. acquire gives a guard, or an error text once its time limit has passed; with 0 ms it does
 * not wait for a holder. The lock is held as long as the guard lives, so the cases release it by
 * ending a scope.
 */
#include "background/resource_lock_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/eventually.hpp"
#include "support/process_log.hpp"

using background::ResourceLockManager;
using namespace std::chrono_literals;

TEST(ResourceLockManager, TimesOutWhileHeldAndLogsAWarning) {
    const test_support::LogMark log_mark;
    ResourceLockManager locks;
    auto held = locks.acquire("db:stats:p1", 2000ms);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name(), "db:stats:p1");
    auto second = locks.acquire("db:stats:p1", 20ms);
    const std::string log = log_mark.text();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Timeout acquiring lock for resource: db:stats:p1");
    EXPECT_NE(log.find("[WRN144] [ResourceLockManager] Timeout acquiring lock for resource: db:stats:p1"),
              std::string::npos)
        << log;
    EXPECT_TRUE(locks.acquire("db:stats:p2", 0ms));  // other names are free
}

TEST(ResourceLockManager, ReleasedGuardLetsTheNextHolderIn) {
    ResourceLockManager locks;
    { auto first = locks.acquire("a", 0ms); }
    auto again = locks.acquire("a", 0ms);
    ASSERT_TRUE(again);
    // Moving the guard moves the hold: the emptied one must not release the lock, so the next
    // acquire still fails.
    auto moved = std::move(*again);
    EXPECT_FALSE(locks.acquire("a", 0ms));
}

TEST(ResourceLockManager, WaitingHolderDoesNotBlockOtherNames) {
    ResourceLockManager locks;
    auto held = locks.acquire("a", 0ms);
    ASSERT_TRUE(held);
    std::atomic<bool> waiter_got_it{false};
    std::thread waiter([&] {
        auto guard = locks.acquire("a", 30s);
        waiter_got_it = guard.has_value();
    });
    std::atomic<bool> other_done{false};
    // Runs on its own thread so that a wrongly blocked acquire fails the check below instead of
    // hanging the case.
    std::thread other([&] { other_done = locks.acquire("b", 0ms).has_value(); });
    EXPECT_TRUE(test_support::eventually([&] { return other_done.load(); }, 10s));
    EXPECT_FALSE(waiter_got_it);
    // Released on this thread while the waiter waits on another.
    { auto release = std::move(*held); }
    // Joined only after the release above, since the waiter could otherwise sit out its 30 s.
    other.join();
    waiter.join();
    EXPECT_TRUE(waiter_got_it);
}
