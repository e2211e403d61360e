/*
 * Covers values that can be reached only through their lock, exclusive in Guarded and shared or
 * exclusive in RwGuarded. Access is either by a held guard, which releases at the end of its
 * scope, or by with(), which runs a function under the lock. A guard destroyed by an escaping
 * exception poisons the lock, since the value may be half changed; later access then returns an
 * error until the poison is cleared. Read guards are exempt.
 */
#include "runtime/guarded.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "runtime/task.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Guarded, ChangesGoThroughTheLock) {
    runtime::Guarded<std::vector<int>> list;
    {
        // lock() returns a Result around the guard: the first star unwraps the Result, the second
        // reaches the value. The block gives the lock back before with() takes it again.
        auto held = list.lock();
        ASSERT_TRUE(held);
        (*held)->push_back(1);
        (**held).push_back(2);
    }
    EXPECT_EQ(list.with([](auto& v) { return v.size(); }), 2u);
    EXPECT_TRUE(list.with([](auto& v) { v.clear(); }));
    // A Result from the function is passed on as it is, not wrapped twice.
    Result<int> failed = list.with([](auto&) -> Result<int> { return err("nothing there"); });
    EXPECT_EQ(failed.error(), "nothing there");
}

TEST(Guarded, ConcurrentHoldersNeverOverlap) {
    runtime::Guarded<long> counter(0);
    std::vector<runtime::JoinHandle<void>> tasks;
    for (int t = 0; t < 8; ++t)
        tasks.push_back(runtime::spawn([&] {
            for (int i = 0; i < 10000; ++i) {
                auto held = counter.lock();
                // Reading and writing in separate steps makes any overlap lose an increment; 8
                // tasks of 10000 rounds reach 80000 only if holders exclude each other.
                long v = **held;
                **held = v + 1;
            }
        }));
    for (auto& t : tasks) EXPECT_TRUE(t.wait());
    EXPECT_EQ(counter.with([](long v) { return v; }), 80000);
}

TEST(Guarded, AHolderLeavingByAnExceptionPoisonsTheLock) {
    runtime::Guarded<int> value(1);
    auto task = runtime::spawn([&] {
        auto held = value.lock();
        **held = 2;
        // The guard is destroyed while the stack unwinds, which is what marks the lock.
        throw std::runtime_error("failed halfway");
    });
    EXPECT_EQ(task.wait().error(), "task ended abnormally: failed halfway");

    EXPECT_TRUE(value.is_poisoned());
    EXPECT_EQ(value.lock().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(value.with([](int v) { return v; }).error(), "poisoned lock: another task failed inside");

    value.clear_poison();
    // Clearing the poison does not roll back: the 2 written before the throw is still there.
    EXPECT_EQ(value.with([](int v) { return v; }), 2);
}

TEST(Guarded, ExceptionsCaughtInsideOrBeforeTheLockDoNotPoison) {
    runtime::Guarded<int> value(1);
    {
        auto held = value.lock();
        // The exception is caught while the guard is alive, so the guard later leaves its scope
        // normally.
        try {
            throw std::runtime_error("handled");
        } catch (const std::exception&) {}
    }
    EXPECT_FALSE(value.is_poisoned());
    try {
        throw std::runtime_error("unwinding");
    } catch (...) {
        // Locking and releasing normally while an exception is being handled.
        auto held = value.lock();
        ASSERT_TRUE(held);
    }
    EXPECT_FALSE(value.is_poisoned());
    // with() lets the exception through to its caller rather than turning it into an error, and
    // poisons the lock on the way.
    EXPECT_THROW(value.with([](int&) { throw std::logic_error("inside with"); }), std::logic_error);
    EXPECT_TRUE(value.is_poisoned());
}

TEST(RwGuarded, ReadersShareTheLock) {
    runtime::RwGuarded<std::string> text("shared");
    std::mutex mutex;
    std::condition_variable cv;
    int reading = 0;
    // Each reader keeps its read lock while it waits for the other. Were the lock exclusive, the
    // second could not enter, the count would stay at 1 and the wait would end false after 30 s.
    auto reader = [&] {
        auto held = text.read();
        std::unique_lock lock(mutex);
        ++reading;
        cv.notify_all();
        // Both readers hold the read lock at the same time, or this times out.
        bool both = cv.wait_for(lock, 30s, [&] { return reading == 2; });
        return both && **held == "shared";
    };
    auto a = runtime::spawn(reader);
    auto b = runtime::spawn(reader);
    EXPECT_EQ(a.wait(), true);
    EXPECT_EQ(b.wait(), true);
}

TEST(RwGuarded, AWriterLeavingByAnExceptionPoisonsReadsAndWrites) {
    runtime::RwGuarded<int> value(1);
    // The task fails, but a reader cannot have left the value half changed, so the lock stays
    // usable.
    auto reader = runtime::spawn([&] {
        auto held = value.read();
        throw std::runtime_error("a reader changes nothing");
    });
    EXPECT_FALSE(reader.wait());
    EXPECT_FALSE(value.is_poisoned());

    auto writer = runtime::spawn([&] {
        auto held = value.write();
        **held = 5;
        throw std::runtime_error("writer failed");
    });
    EXPECT_EQ(writer.wait().error(), "task ended abnormally: writer failed");
    // Readers are refused too, as they could see the half-made change.
    EXPECT_EQ(value.read().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(value.write().error(), "poisoned lock: another task failed inside");
}

TEST(RwGuarded, WritersAreExclusive) {
    runtime::RwGuarded<long> counter(0);
    std::vector<runtime::JoinHandle<void>> tasks;
    for (int t = 0; t < 4; ++t)
        tasks.push_back(runtime::spawn([&] {
            // The inner blocks release the write guard before the same thread asks for a read
            // guard; holding both would block it on itself. Four tasks of 5000 increments give
            // 20000.
            for (int i = 0; i < 5000; ++i) {
                {
                    auto w = counter.write();
                    ++**w;
                }
                {
                    auto r = counter.read();
                    ASSERT_GE(**r, 0);
                }
            }
        }));
    for (auto& t : tasks) EXPECT_TRUE(t.wait());
    EXPECT_EQ(**counter.read(), 20000);
}

}  // namespace
