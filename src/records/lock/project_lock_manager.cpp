/*
 * Keeps at most one project lock in a guarded slot, and swaps or empties that slot as projects are
 * opened and closed. A slot that cannot be had is answered as an error, before any lock is
 * touched. Shutdown is a plain unlock between two log lines, the second written only when the
 * unlock succeeds.
 */
#include "lock/project_lock_manager.hpp"

#include <fmt/format.h>
#include <system_error>
#include <utility>

#include "json/error.hpp"
#include "log_codes/log_code.hpp"
#include "logging/log.hpp"

namespace lock {

namespace {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // Compares what the paths resolve to, so a link or another spelling of the folder matches. An
    // error, such as a missing folder, answers false.
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

Result<void> check_lockable_folder(const std::filesystem::path& project_dir) {
    if (project_dir.is_absolute()) return {};
    return err(fmt::format("Failed to create lock file: {} is not an absolute project path",
                           json::debug_quoted(project_dir.string())));
}

Result<void> ProjectLockManager::lock_project(const std::filesystem::path& project_dir) {
    if (auto lockable = check_lockable_folder(project_dir); !lockable) return lockable;
    auto slot = slot_.lock();
    if (!slot) return err(slot.error());
    std::optional<ProjectLock>& held = **slot;
    // Needed because flock would refuse a second open of the same ".lock" even from this process.
    if (held && same_folder(held->lock_path().parent_path(), project_dir)) return {};
    // The new lock first: a project that cannot be locked leaves the held one in place.
    auto acquired = ProjectLock::acquire(project_dir);
    if (!acquired) return err(acquired.error());
    std::optional<ProjectLock> previous = std::exchange(held, std::move(*acquired));
    if (previous) ProjectLock::release(std::move(*previous));
    return {};
}

Result<void> ProjectLockManager::unlock_project() {
    auto slot = slot_.lock();
    if (!slot) return err(slot.error());
    if ((*slot)->has_value()) {
        // Moving out of an optional leaves it engaged, so the reset below is what makes is_locked
        // answer false.
        ProjectLock held = std::move(***slot);
        (*slot)->reset();
        ProjectLock::release(std::move(held));
    }
    return {};
}

Result<void> ProjectLockManager::on_shutdown() {
    logging::info(log_codes::LogCode::AppSystemStatus, "ProjectLockManager: Releasing all project locks...");
    if (auto released = unlock_project(); !released) return released;
    logging::info(log_codes::LogCode::AppSystemStatus, "ProjectLockManager: Shutdown complete.");
    return {};
}

Result<bool> ProjectLockManager::is_locked() {
    return slot_.with([](std::optional<ProjectLock>& held) { return held.has_value(); });
}

}  // namespace lock
