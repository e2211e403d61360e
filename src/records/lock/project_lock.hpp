// The lock on a project folder's ".lock" file that keeps a second process out.
#pragma once
#include <filesystem>

#include "import_journal/import_journal.hpp"
#include "util/result.hpp"

namespace lock {

// Exclusive advisory lock on a project's ".lock" file. The lock belongs to the
// one open descriptor this object holds (BSD flock), so two acquires of the same
// folder conflict even inside one process, and a crashed holder leaves no lock.
class ProjectLock {
public:
    // Never waits: a held lock fails at once.
    static Result<ProjectLock> acquire(const std::filesystem::path& project_dir);

    // Unlocks and removes the ".lock" file; failures are ignored.
    static void release(ProjectLock lock);

    // Fails with acquire's refusal when another process holds the folder's lock; a lock this
    // process holds, and a ".lock" that is missing or cannot be opened, pass. Takes no lock
    // and makes no file.
    static Result<void> check_not_held_elsewhere(const std::filesystem::path& project_dir);

    ProjectLock(ProjectLock&& other) noexcept;
    ProjectLock& operator=(ProjectLock&& other) noexcept;
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Dropping the lock unlocks and closes the file; the ".lock" file stays.
    ~ProjectLock();

    const std::filesystem::path& lock_path() const { return lock_path_; }

    // What taking the lock did with the files of a cut-off import: removed, or left alone.
    const import_journal::Settled& settled() const { return settled_; }

private:
    ProjectLock(std::filesystem::path lock_path, int fd) : lock_path_(std::move(lock_path)), fd_(fd) {}
    void end();

    std::filesystem::path lock_path_;
    int fd_ = -1;
    import_journal::Settled settled_;
};

}  // namespace lock
