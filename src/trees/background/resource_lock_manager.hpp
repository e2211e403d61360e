// Named exclusive locks with a time limit, created on first use and never removed:
//
//   auto guard = locks.acquire("db:stats:" + project_id, std::chrono::milliseconds(2000));
//   if (!guard) return err(guard.error());   // "Timeout acquiring lock for resource: …"
//
// The registry's own lock is held only to find or create the named lock, never while
// waiting for it. A guard may be released on any thread.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/result.hpp"

namespace background {

class ResourceLockManager {
    struct NamedLock;

public:
    // Holds the named lock until it goes.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept;
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        const std::string& name() const { return name_; }

    private:
        friend class ResourceLockManager;
        Guard(std::shared_ptr<NamedLock> lock, std::string name) : lock_(std::move(lock)), name_(std::move(name)) {}
        void release();
        std::shared_ptr<NamedLock> lock_;
        std::string name_;
    };

    // Waits at most `limit` for the named lock. At the limit: the error
    // "Timeout acquiring lock for resource: {name}", also logged as a warning.
    Result<Guard> acquire(const std::string& name, std::chrono::milliseconds limit);

private:
    std::mutex map_mutex_;
    std::unordered_map<std::string, std::shared_ptr<NamedLock>> locks_;
};

}  // namespace background
