// One lock per bind of a project, held by a command from its LoadBind to its SaveBind so that
// two read-modify-writes of one bind never interleave and lose a change. Whoever holds it takes
// no other lock and only waits on the broker.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"

namespace commands::project::binds {

class BindLock {
public:
    // Blocks until no other holder of the same project folder and bind id is left.
    BindLock(std::string_view project_folder, std::string_view bind_id);

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> held_;
};

// One listing of a project's binds at a time, so that two first listings of a project without
// binds create one main bind between them. Taken before any bind lock, never while holding one.
class BindListingLock {
public:
    explicit BindListingLock(std::string_view project_folder);

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> held_;
};

// The open project's folder as the commands know it (empty while none is open): the project part
// of the bind locks.
std::string active_project_folder(const shell::AppHandle& app);

}  // namespace commands::project::binds
