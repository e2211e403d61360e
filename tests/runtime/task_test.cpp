#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "runtime/cancellation.hpp"
#include "support/eventually.hpp"
#include "util/start_threads.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Spawn, AnswersTheTaskValue) {
    EXPECT_EQ(runtime::spawn([] { return 6 * 7; }).wait(), 42);

    std::atomic<bool> ran{false};
    auto done = runtime::spawn([&] { ran = true; }).wait();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ran);

    auto owned = runtime::spawn([] { return std::make_unique<std::string>("moved out"); }).wait();
    ASSERT_TRUE(owned);
    EXPECT_EQ(**owned, "moved out");

    // A task's own failure stays a value, distinct from an abnormal end.
    auto inner = runtime::spawn([]() -> Result<int> { return err("No active project"); }).wait();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->error(), "No active project");
}

TEST(Spawn, AnEscapedExceptionIsAnAbnormalEndWithItsDescription) {
    struct Case {
        std::function<int()> body;
        const char* error;
    } cases[] = {
        {[]() -> int { throw std::runtime_error("disk on fire"); }, "task ended abnormally: disk on fire"},
        {[]() -> int { throw std::out_of_range("index 9"); }, "task ended abnormally: index 9"},
        {[]() -> int { throw 17; }, "task ended abnormally: unknown exception"},
    };
    for (auto& c : cases) {
        auto result = runtime::spawn(c.body).wait();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Spawn, WaitWithALimitLeavesARunningTaskAlone) {
    runtime::CancellationToken release;
    auto handle = runtime::spawn([release] {
        release.wait();
        return 5;
    });
    EXPECT_FALSE(handle.wait_for(20ms).has_value());
    EXPECT_FALSE(handle.is_finished());
    release.cancel();
    auto result = handle.wait_for(30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 5);
    EXPECT_EQ(handle.wait().error(), "task result already taken");
}

TEST(Spawn, ADetachedTaskRunsToItsEnd) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    {
        auto handle = runtime::spawn([&] {
            std::this_thread::sleep_for(10ms);
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        });
        handle.detach();
    }
    runtime::spawn([] {}).detach();  // a handle dropped at once is a detach too
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return done; }));
}

// Every task waits for all the others to start: a fixed-size pool would deadlock.
TEST(Spawn, ThePoolGrowsSoBlockedTasksNeverStarveOthers) {
    constexpr int tasks = 64;
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    std::vector<runtime::JoinHandle<bool>> handles;
    for (int i = 0; i < tasks; ++i)
        handles.push_back(runtime::spawn([&] {
            std::unique_lock lock(mutex);
            ++started;
            cv.notify_all();
            return cv.wait_for(lock, 30s, [&] { return started == tasks; });
        }));
    for (auto& h : handles) EXPECT_EQ(h.wait(), true);
    EXPECT_GE(runtime::ThreadPool::shared().stats().workers, static_cast<std::size_t>(tasks));
}

TEST(ThreadPool, IdleWorkersAreReusedAndLeaveAfterTheirKeepAlive) {
    runtime::ThreadPool pool(200ms);
    std::atomic<int> runs{0};
    for (int i = 0; i < 20; ++i) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        pool.submit([&] {
            ++runs;
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        lock.unlock();
        // The job signals before its worker is back in the idle set; wait for that, so a
        // loaded machine does not make the next job look like it needed a new worker.
        ASSERT_TRUE(test_support::eventually([&] { return pool.stats().idle == pool.stats().workers; }));
    }
    EXPECT_EQ(runs.load(), 20);
    EXPECT_LE(pool.stats().workers, 1u) << "sequential jobs reuse the idle worker";
    EXPECT_TRUE(test_support::eventually([&] { return pool.stats().workers == 0; })) << "idle workers leave";
}

TEST(ThreadPool, DestructionFinishesQueuedJobs) {
    std::atomic<int> runs{0};
    {
        runtime::ThreadPool pool(10s);
        for (int i = 0; i < 50; ++i)
            pool.submit([&] {
                std::this_thread::sleep_for(1ms);
                ++runs;
            });
    }
    EXPECT_EQ(runs.load(), 50);
}

// A job that waits on its submitter (for what only the submitter sends) must never run on the
// submitter's thread: where no thread can start, submit_apart() refuses it, job untouched, and
// the submitter does the work itself; where one can, the job starts at once.
TEST(ThreadPool, AJobApartNeverRunsOnItsSubmitter) {
    runtime::ThreadPool pool(10s);
    std::mutex m;
    std::condition_variable cv;
    bool sent = false;
    std::thread::id ran_on;
    std::move_only_function<void()> job = [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return sent; });
        ran_on = std::this_thread::get_id();
    };
    {
        const util::ThreadStartLimit none(0);
        EXPECT_FALSE(pool.submit_apart(job));
        EXPECT_TRUE(job) << "a refused job stays with its submitter";
    }
    {
        const util::ThreadStartLimit one(1);
        ASSERT_TRUE(pool.submit_apart(job));
    }
    {
        std::lock_guard lock(m);
        sent = true;
    }
    cv.notify_all();
    ASSERT_TRUE(test_support::eventually([&] {
        std::lock_guard lock(m);
        return ran_on != std::thread::id{};
    }));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // Now idle, the worker takes the next one though no thread may start.
    ASSERT_TRUE(test_support::eventually([&] { return pool.stats().idle == 1; }));
    const util::ThreadStartLimit none(0);
    std::atomic<bool> second{false};
    std::move_only_function<void()> next = [&] { second = true; };
    EXPECT_TRUE(pool.submit_apart(next));
    EXPECT_TRUE(test_support::eventually([&] { return second.load(); }));
}

// The old fallback stays for a job that waits on nothing: with no worker and no thread to be
// had, submit() runs it before it returns rather than never.
TEST(ThreadPool, AnOrdinaryJobRunsHereWhenNoThreadCanStart) {
    runtime::ThreadPool pool(10s);
    const util::ThreadStartLimit none(0);
    std::thread::id ran_on;
    pool.submit([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
