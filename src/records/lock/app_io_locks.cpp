/*
 * Creates a path's mutex on first request, under the registry's own mutex, and shares it
 * afterwards.
 */
#include "lock/app_io_locks.hpp"

namespace lock::io_locks {

std::shared_ptr<std::mutex> AppIoLocks::get_lock(const std::string& path) {
    std::lock_guard guard(registry_mutex_);
    auto& slot = locks_[path];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

}  // namespace lock::io_locks
