/*
 * Drives a LifecycleManager through shutdown with hooks that succeed, fail, throw, vanish or
 * block, and checks the log lines, run counts and phase that result. The fixture wires the manager
 * to a real log dispatcher whose one writer stores records in a vector shared with the test. Hooks
 * announce their start through a promise and can be held, which lets a test look at the manager
 * halfway through a shutdown. Hooks may run on other threads, so shared data is locked or atomic,
 * and the plain flags are set before shutdown begins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/lifecycle_manager.hpp"
#include "logging/dispatcher.hpp"
#include "support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using lifecycle::LifecycleManager;
using lifecycle::ShutdownHook;
using logging::LogLevel;

struct Line {
    LogLevel level;
    std::uint32_t code;
    std::string tag;
    std::string message;
    bool operator==(const Line&) const = default;
};

// Keeps every record the manager writes.
class CapturingWriter final : public logging::LogWriter {
public:
    // The writer is handed over to the dispatcher, so the fixture keeps its own share of the
    // vector and the mutex to read the lines later.
    explicit CapturingWriter(std::shared_ptr<std::vector<Line>> lines, std::shared_ptr<std::mutex> mutex)
        : lines_(std::move(lines)), mutex_(std::move(mutex)) {}
    void write(const logging::LogRecord& record) override {
        // Throws std::bad_variant_access for a record of any other kind, so this writer suits only
        // coded records.
        const auto& coded = std::get<logging::CodedKind>(record.kind);
        // The same mutex guards lines(), as a test may read while a shutdown on another thread is
        // still logging.
        std::lock_guard lock(*mutex_);
        lines_->push_back({record.level, coded.code, coded.tag, record.message});
    }
    void flush() override {}
    bool accepts(const logging::LogRecordKind&) const override { return true; }

private:
    std::shared_ptr<std::vector<Line>> lines_;
    std::shared_ptr<std::mutex> mutex_;
};

const Line INITIATED{LogLevel::Info, 133, "AppSystemStatus", "Graceful shutdown initiated..."};
const Line COMPLETE{LogLevel::Info, 133, "AppSystemStatus", "Graceful shutdown complete."};

Line failure(std::string message) { return {LogLevel::Error, 126, "AppIoError", std::move(message)}; }

// A hook whose run the test can hold and release.
class Hook final : public ShutdownHook {
public:
    explicit Hook(Result<void> outcome = {}) : outcome_(std::move(outcome)) {}
    Result<void> on_shutdown() override {
        // Counted before the start is announced, so a test that has seen the signal also sees the
        // run.
        ++runs;
        // A promise can be set once. A second run of the same hook would throw here, after the
        // count has already gone up.
        started.set_value();
        if (held) release_signal.wait();
        if (throws) throw std::runtime_error("boom");
        return outcome_;
    }
    // Call this before shutdown: the flag is not atomic and is read by on_shutdown.
    void hold() { held = true; }
    void release() { release_promise.set_value(); }

    std::atomic<int> runs{0};
    std::promise<void> started;
    bool held = false;
    bool throws = false;

private:
    Result<void> outcome_;
    std::promise<void> release_promise;
    // Built from release_promise, which must therefore stay declared above it.
    std::shared_future<void> release_signal = release_promise.get_future().share();
};

class LifecycleTest : public ::testing::Test {
protected:
    std::vector<Line> lines() const {
        std::lock_guard lock(*mutex_);
        // Returns a copy made under the lock, so the caller can compare it while logging goes on.
        return *lines_;
    }

    std::shared_ptr<std::vector<Line>> lines_ = std::make_shared<std::vector<Line>>();
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    // The initializer reads lines_ and mutex_, so both have to be declared before this member.
    std::shared_ptr<LifecycleManager> manager = [this] {
        std::vector<std::unique_ptr<logging::LogWriter>> writers;
        writers.push_back(std::make_unique<CapturingWriter>(lines_, mutex_));
        auto log = std::make_shared<logging::LogManager>(
            std::make_shared<logging::LogDispatcher>(std::move(writers), std::make_shared<logging::RealClock>()));
        return std::make_shared<LifecycleManager>(log);
    }();
};

TEST_F(LifecycleTest, WithoutHooksItLogsBothLinesAndCompletes) {
    EXPECT_EQ(manager->phase(), LifecycleManager::Phase::NotStarted);
    EXPECT_FALSE(manager->completed());
    EXPECT_TRUE(manager->shutdown().has_value());
    EXPECT_TRUE(manager->completed());
    EXPECT_EQ(manager->phase(), LifecycleManager::Phase::Finished);
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED, COMPLETE}));

    // Once finished, another call does nothing and writes nothing.
    EXPECT_TRUE(manager->shutdown().has_value());
    EXPECT_EQ(lines().size(), 2u);
    // A limit of zero is enough once the shutdown has finished.
    EXPECT_TRUE(manager->wait_until_completed(0ms));
}

TEST_F(LifecycleTest, RunsEveryLiveHookOnceAndDropsTheGoneOnes) {
    auto first = std::make_shared<Hook>();
    auto gone = std::make_shared<Hook>();
    auto last = std::make_shared<Hook>();
    manager->register_hook(first);
    manager->register_hook(gone);
    manager->register_hook(last);
    // The manager does not keep its hooks alive: dropping this last owner destroys the hook. Its
    // entry still counts until shutdown sweeps it, hence 3 before and 2 after, and no log line
    // mentions it.
    gone.reset();
    EXPECT_EQ(manager->hook_count(), 3u);

    ASSERT_TRUE(manager->shutdown().has_value());
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(last->runs, 1);
    EXPECT_EQ(manager->hook_count(), 2u);
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED, COMPLETE}));
}

// An error result and an exception are both logged, with different wording, and neither keeps the
// third hook from running or makes shutdown() itself fail. The lines must follow the order of
// registration, although the hooks run at the same time.
TEST_F(LifecycleTest, LogsFailingHooksInTheirOrderAndStillCompletes) {
    auto failing = std::make_shared<Hook>(err("statistics database is locked"));
    auto throwing = std::make_shared<Hook>();
    throwing->throws = true;
    auto fine = std::make_shared<Hook>();
    manager->register_hook(failing);
    manager->register_hook(throwing);
    manager->register_hook(fine);

    EXPECT_TRUE(manager->shutdown().has_value());
    EXPECT_EQ(fine->runs, 1);
    EXPECT_TRUE(manager->completed());
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED, failure("Shutdown hook failed: statistics database is locked"),
                                          failure("Shutdown hook panicked: task ended abnormally: boom"), COMPLETE}));
}

// Each hook waits for the other to have started: only hooks run together finish.
TEST_F(LifecycleTest, RunsTheHooksAtTheSameTime) {
    struct Meeting final : ShutdownHook {
        std::shared_ptr<std::atomic<int>> arrived;
        explicit Meeting(std::shared_ptr<std::atomic<int>> a) : arrived(std::move(a)) {}
        Result<void> on_shutdown() override {
            ++*arrived;
            // If the other hook does not arrive, this one gives up with an error instead of
            // blocking for good. Since shutdown() succeeds even then, the extra error line in the
            // log is what fails the test.
            if (!test_support::eventually([&] { return *arrived >= 2; })) return err("ran alone");
            return {};
        }
    };
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto a = std::make_shared<Meeting>(arrived);
    auto b = std::make_shared<Meeting>(arrived);
    manager->register_hook(a);
    manager->register_hook(b);
    ASSERT_TRUE(manager->shutdown().has_value());
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED, COMPLETE}));
}

TEST_F(LifecycleTest, ASecondCallerReturnsAtOnceAndCanWaitForTheFirst) {
    auto slow = std::make_shared<Hook>();
    slow->hold();
    manager->register_hook(slow);
    // Taken before the shutdown starts, and only once, as a promise hands out a single future.
    auto started = slow->started.get_future();

    // The async policy is needed: a deferred call would not run until get(), and the wait below
    // would never end.
    auto first = std::async(std::launch::async, [this] { return manager->shutdown(); });
    started.wait();

    // Registered while the shutdown runs: listed, never run.
    auto late = std::make_shared<Hook>();
    manager->register_hook(late);

    // The second call reports success without waiting, so its result does not mean the shutdown is
    // done. Checks from here to release() must not leave the test early, because the destructor of
    // the future first waits for its thread, which is stuck on the held hook.
    EXPECT_TRUE(manager->shutdown().has_value());
    EXPECT_FALSE(manager->completed());
    EXPECT_EQ(manager->phase(), LifecycleManager::Phase::Running);
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED}));
    // The hook is still held: the wait gives up at its limit.
    EXPECT_FALSE(manager->wait_until_completed(20ms));

    // The limit is only an upper bound; the wait should end soon after the hook is released.
    auto waiter = std::async(std::launch::async, [this] { return manager->wait_until_completed(60s); });
    slow->release();
    EXPECT_TRUE(waiter.get());
    // Whoever waited sees the whole shutdown, closing line included.
    EXPECT_TRUE(manager->completed());
    EXPECT_EQ(lines(), (std::vector<Line>{INITIATED, COMPLETE}));
    EXPECT_TRUE(first.get().has_value());
    EXPECT_EQ(late->runs, 0);
    // The two entries are slow, which ran and is still owned here, and late, which was only
    // listed.
    EXPECT_EQ(manager->hook_count(), 2u);
}

TEST_F(LifecycleTest, WaitingBeforeAnyShutdownAnswersFalseAtOnce) {
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager->wait_until_completed(30s));
    // Half the limit separates an immediate answer from a wait that ran its full 30 seconds, while
    // leaving room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
    // Waiting must not start a shutdown by itself, so nothing is logged.
    EXPECT_TRUE(lines().empty());
}

}  // namespace
