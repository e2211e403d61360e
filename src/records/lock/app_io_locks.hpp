// In-process locks per path, for the operations that must not run on one path at once.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lock::io_locks {

// One shared in-process lock per path text, handed to whoever works on that
// path (project creation). Keys are taken exactly as given, so "a/b" and
// "a/b/" are different locks; entries live as long as the registry.
class AppIoLocks {
public:
    std::shared_ptr<std::mutex> get_lock(const std::string& path);

private:
    std::mutex registry_mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace lock::io_locks
