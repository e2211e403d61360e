/*
 * Runs the registered shutdown hooks once, side by side, and lets other exit paths wait for the
 * end. Registration only appends to a list; the caller that moves the phase from NotStarted to
 * Running does all the work, and later callers leave at the phase test. Neither mutex is held
 * while the hooks run, so a hook may ask for the phase or register another hook without blocking
 * on the thread that waits for it.
 */
#include "lifecycle/lifecycle_manager.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/task.hpp"

namespace lifecycle {

using log_codes::LogCode;
using logging::LogLevel;

LifecycleManager::LifecycleManager(std::shared_ptr<const logging::LogManager> log) : log_(std::move(log)) {}

void LifecycleManager::register_hook(std::weak_ptr<ShutdownHook> hook) {
    std::lock_guard lock(hooks_mutex_);
    hooks_.push_back(std::move(hook));
}

LifecycleManager::Phase LifecycleManager::phase() const {
    std::lock_guard lock(phase_mutex_);
    return phase_;
}

std::size_t LifecycleManager::hook_count() const {
    std::lock_guard lock(hooks_mutex_);
    return hooks_.size();
}

void LifecycleManager::log(LogLevel level, LogCode code, std::string message) const {
    if (log_)
        log_->log_system(level, false, code, std::move(message));
    else
        logging::log(level, code, std::move(message));
}

Result<void> LifecycleManager::shutdown() {
    {
        std::lock_guard lock(phase_mutex_);
        // Test and change share one lock, so two exit paths arriving together cannot both pass.
        if (phase_ != Phase::NotStarted) return {};
        phase_ = Phase::Running;
    }
    log(LogLevel::Info, LogCode::AppSystemStatus, "Graceful shutdown initiated...");

    std::vector<std::shared_ptr<ShutdownHook>> live;
    {
        std::lock_guard lock(hooks_mutex_);
        // Locking the weak pointer both tests the service and keeps it alive until its hook has
        // run. Live entries stay listed, so hook_count still counts them afterwards. A hook
        // registered after this pass is not run.
        std::erase_if(hooks_, [&live](const std::weak_ptr<ShutdownHook>& weak) {
            auto hook = weak.lock();
            if (!hook) return true;
            live.push_back(std::move(hook));
            return false;
        });
    }

    // Every task starts before the first is waited for: the hooks run together.
    std::vector<runtime::JoinHandle<Result<void>>> tasks;
    tasks.reserve(live.size());
    for (auto& hook : live) tasks.push_back(runtime::spawn([hook = std::move(hook)] { return hook->on_shutdown(); }));
    live.clear();

    for (auto& task : tasks) {
        // Two layers of result: the outer one fails when the task broke off, the inner one when
        // the hook returned an error. Both are only logged, so the remaining hooks are still
        // waited for.
        auto ended = task.wait();
        if (!ended)
            log(LogLevel::Error, LogCode::AppIoError, fmt::format("Shutdown hook panicked: {}", ended.error()));
        else if (!*ended)
            log(LogLevel::Error, LogCode::AppIoError, fmt::format("Shutdown hook failed: {}", ended->error()));
    }

    {
        std::lock_guard lock(phase_mutex_);
        phase_ = Phase::Finished;
        // Set before the closing line is logged, so completed() can be true while
        // wait_until_completed still waits for ended_.
        completed_.store(true, std::memory_order_seq_cst);
    }
    log(LogLevel::Info, LogCode::AppSystemStatus, "Graceful shutdown complete.");
    // Waiters wake only now, so an exit path that ends the process after its wait
    // cannot cut the closing line either.
    {
        std::lock_guard lock(phase_mutex_);
        ended_ = true;
    }
    ended_cv_.notify_all();
    return {};
}

bool LifecycleManager::wait_until_completed(std::chrono::milliseconds limit) const {
    std::unique_lock lock(phase_mutex_);
    if (phase_ == Phase::NotStarted) return false;
    // The wait releases phase_mutex_, which shutdown needs to set ended_. The predicate is tested
    // first, so a call after the end returns true without waiting.
    return ended_cv_.wait_for(lock, limit, [this] { return ended_; });
}

}  // namespace lifecycle
