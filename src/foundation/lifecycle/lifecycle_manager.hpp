// The one place where services that must finish work before the process ends
// announce themselves, and the one operation that runs that work at exit.
//
//   auto lifecycle = std::make_shared<lifecycle::LifecycleManager>(log_manager);
//   lifecycle->register_hook(std::weak_ptr<lifecycle::ShutdownHook>(service));
//   lifecycle->shutdown();                                  // every exit path
//   lifecycle->wait_until_completed(std::chrono::seconds(5));  // before ending the process
//
// Exactly one caller of shutdown() runs the hooks; the others return at once.
// An exit path that ends the process must call wait_until_completed afterwards,
// or it may cut the hooks of a shutdown another path started (the final flush
// of the writing statistics among them).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/manager.hpp"
#include "util/result.hpp"

namespace lifecycle {

// Work a service must finish before the process ends. Runs on a task of the
// shared runtime, at the same time as the other hooks; it may block.
class ShutdownHook {
public:
    virtual ~ShutdownHook() = default;
    virtual Result<void> on_shutdown() = 0;
};

class LifecycleManager {
public:
    enum class Phase : std::uint8_t { NotStarted = 0, Running = 1, Finished = 2 };

    // Logs through `log`, or through the process-wide log entry point when null.
    explicit LifecycleManager(std::shared_ptr<const logging::LogManager> log = nullptr);

    // Appends the hook; held weakly, so the manager never keeps a service alive.
    void register_hook(std::weak_ptr<ShutdownHook> hook);

    // The first call runs every live hook once, all at the same time, waits for
    // them, logs the failing ones and marks the manager completed. Any later call
    // returns at once without waiting. Always succeeds.
    Result<void> shutdown();

    // True once every hook of a shutdown has ended; never goes back.
    bool completed() const { return completed_.load(std::memory_order_seq_cst); }
    Phase phase() const;

    // Waits up to `limit` for a shutdown already running to finish: true when it
    // has completed, false at the limit or at once when no shutdown has begun.
    bool wait_until_completed(std::chrono::milliseconds limit) const;

    // The hooks still listed (gone services are dropped by a shutdown).
    std::size_t hook_count() const;

private:
    void log(logging::LogLevel level, log_codes::LogCode code, std::string message) const;

    std::shared_ptr<const logging::LogManager> log_;

    mutable std::mutex hooks_mutex_;
    std::vector<std::weak_ptr<ShutdownHook>> hooks_;

    // Guards phase_ and ended_; never held together with hooks_mutex_.
    mutable std::mutex phase_mutex_;
    mutable std::condition_variable ended_cv_;
    Phase phase_ = Phase::NotStarted;
    bool ended_ = false;  // the shutdown has written its closing line
    std::atomic<bool> completed_{false};
};

}  // namespace lifecycle
