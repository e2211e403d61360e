/*
 * Hands out exclusive locks by name, each a flag guarded by its own mutex and condition variable.
 * Acquiring waits for the flag to clear and sets it; the returned guard clears it again and wakes
 * one waiter.
 */
#include "background/resource_lock_manager.hpp"

#include <condition_variable>

#include "logging/log.hpp"

namespace background {

struct ResourceLockManager::NamedLock {
    // Guards only the flag and is not kept locked while the resource is held, because a std::mutex
    // must be unlocked by the thread that locked it.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

ResourceLockManager::Guard& ResourceLockManager::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
        name_ = std::move(other.name_);
    }
    return *this;
}

ResourceLockManager::Guard::~Guard() { release(); }

void ResourceLockManager::Guard::release() {
    // A moved-from guard has a null lock and releases nothing.
    if (!lock_) return;
    {
        std::lock_guard hold(lock_->mutex);
        lock_->held = false;
    }
    lock_->released.notify_one();
    lock_.reset();
}

Result<ResourceLockManager::Guard> ResourceLockManager::acquire(const std::string& name,
                                                                std::chrono::milliseconds limit) {
    std::shared_ptr<NamedLock> lock;
    {
        std::lock_guard map(map_mutex_);
        auto& slot = locks_[name];
        if (!slot) slot = std::make_shared<NamedLock>();
        lock = slot;
    }
    std::unique_lock wait(lock->mutex);
    if (!lock->released.wait_for(wait, limit, [&] { return !lock->held; })) {
        std::string text = "Timeout acquiring lock for resource: " + name;
        logging::warn(log_codes::LogCode::AppTaskCancelled, "[ResourceLockManager] " + text);
        return err(std::move(text));
    }
    lock->held = true;
    wait.unlock();
    return Guard(std::move(lock), name);
}

}  // namespace background
