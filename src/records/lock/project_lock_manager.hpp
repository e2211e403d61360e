// The GUI's one project lock slot, and which folders may be locked.
#pragma once
#include <filesystem>
#include <optional>

#include "lock/project_lock.hpp"
#include "runtime/guarded.hpp"
#include "util/result.hpp"

namespace lock {

// Only an absolute folder can be locked: a relative one (the empty one too) would lock whatever
// folder the process runs in. The refusal is the lock's own text, for the commands that open a
// project the UI locks.
Result<void> check_lockable_folder(const std::filesystem::path& project_dir);

// The GUI's one project lock slot, shared as managed state. At exit its
// shutdown hook releases whatever lock it still holds.
class ProjectLockManager {
public:
    // Holds the lock of `project_dir` afterwards. The same folder again changes nothing;
    // another folder is locked first and only then is the held lock released, so a failure
    // keeps the held lock and answers the failure.
    Result<void> lock_project(const std::filesystem::path& project_dir);

    // Releases the held lock, removing ".lock"; succeeds also with nothing held.
    Result<void> unlock_project();

    // The shutdown hook's work: release the held lock, with two log lines.
    Result<void> on_shutdown();

    // Whether a lock is held (for diagnostics and tests).
    Result<bool> is_locked();

private:
    runtime::Guarded<std::optional<ProjectLock>> slot_;
};

}  // namespace lock
