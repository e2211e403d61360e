/*
 * Gives one holder at a time a project, through an exclusive flock on its ".lock" file. The object
 * owns the descriptor, and an fd_ of -1 marks one that holds nothing. Destruction unlocks and
 * closes but leaves the file in place, while release also deletes it.
 */
#include "builtin/project/lock/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "util/os_error.hpp"

namespace builtin::project::lock {

Result<ProjectLock> ProjectLock::acquire(const std::filesystem::path& project_dir) {
    std::filesystem::path lock_path = project_dir / ".lock";
    const std::string& native = lock_path.native();
    // open takes a C string and would stop at the NUL, locking a file at a shortened path.
    if (native.find('\0') != std::string::npos) {
        return err("Failed to create lock file: file name contained an unexpected NUL byte");
    }
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return err("Failed to create lock file: " + util::os_error_text(errno));
    }
    // LOCK_NB makes a held lock fail at once instead of waiting. errno is saved because close may
    // change it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(fd);
        return err("Failed to acquire lock (Project is likely open in another instance): " +
                   util::os_error_text(saved));
    }
    return ProjectLock(std::move(lock_path), fd);
}

void ProjectLock::release(ProjectLock lock) {
    if (lock.fd_ >= 0) {
        ::flock(lock.fd_, LOCK_UN);
        std::error_code ignored;
        std::filesystem::remove(lock.lock_path_, ignored);
    }
    lock.end();
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept : lock_path_(std::move(other.lock_path_)), fd_(other.fd_) {
    // Leaves the source empty, so its destructor cannot close the descriptor that has moved here.
    other.fd_ = -1;
}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
    if (this != &other) {
        end();
        lock_path_ = std::move(other.lock_path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ProjectLock::~ProjectLock() { end(); }

void ProjectLock::end() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace builtin::project::lock
