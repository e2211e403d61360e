/*
 * Checks a counting semaphore whose permits are objects: holding one takes a slot, and destroying
 * it gives the slot back and wakes a waiter. Permits can be moved, and one may be destroyed after
 * the semaphore itself.
 */
#include "runtime/semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Semaphore, PermitsAreCountedAndGivenBackOnDestruction) {
    runtime::Semaphore semaphore(2);
    auto a = semaphore.try_acquire();
    auto b = semaphore.try_acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(semaphore.available(), 0u);
    EXPECT_FALSE(semaphore.try_acquire());
    EXPECT_FALSE(semaphore.acquire_for(5ms));
    a.reset();
    EXPECT_EQ(semaphore.available(), 1u);
    // Resetting b destroys only the emptied permit, so nothing is given back and the count stays
    // 1. The two permits added next make 3, more than the semaphore started with.
    auto moved = std::move(*b);
    b.reset();
    EXPECT_EQ(semaphore.available(), 1u) << "a moved permit is still held";
    semaphore.add_permits(2);
    EXPECT_EQ(semaphore.available(), 3u);
}

TEST(Semaphore, LimitsHowManyTasksRunAtOnce) {
    runtime::Semaphore semaphore(2);
    std::atomic<int> inside{0}, most{0};
    std::vector<runtime::JoinHandle<void>> tasks;
    for (int t = 0; t < 8; ++t)
        tasks.push_back(runtime::spawn([&] {
            for (int i = 0; i < 20; ++i) {
                auto permit = semaphore.acquire();
                int now = ++inside;
                int seen = most;
                // Raises the recorded maximum without a lock: a failed exchange reloads seen, and
                // the loop ends once the maximum is at least now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                std::this_thread::sleep_for(100us);
                // Must come before the permit is released at the end of the round, or the next
                // task could be counted while this one still is.
                --inside;
            }
        }));
    for (auto& t : tasks) EXPECT_TRUE(t.wait());
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(semaphore.available(), 2u);
}

TEST(Semaphore, AWaiterWakesWhenAPermitIsReleased) {
    runtime::Semaphore semaphore(1);
    auto held = semaphore.acquire();
    auto waiter = runtime::spawn([&] { return semaphore.acquire_for(30s).has_value(); });
    // Gives the waiter time to block, so that the release has someone to wake.
    std::this_thread::sleep_for(10ms);
    { auto release = std::move(held); }
    EXPECT_EQ(waiter.wait(), true);
}

TEST(Semaphore, APermitMayOutliveItsSemaphore) {
    std::optional<runtime::Semaphore::Permit> permit;
    {
        runtime::Semaphore semaphore(1);
        permit = semaphore.acquire();
    }
    permit.reset();  // must not touch freed memory
}

}  // namespace
