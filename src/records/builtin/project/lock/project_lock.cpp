#include "builtin/project/lock/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "util/os_error.hpp"

namespace builtin::project::lock {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<ProjectLock> ProjectLock::acquire(const std::filesystem::path& project_dir) {
    std::filesystem::path lock_path = project_dir / ".lock";
    const std::string& native = lock_path.native();
    if (native.find('\0') != std::string::npos) {
        return err("Failed to create lock file: file name contained an unexpected NUL byte");
    }
    // A releasing holder may remove the file between our open and our lock; the second try
    // opens the file that replaced it.
    for (int attempt = 0;; ++attempt) {
        // Never through a link and never truncating: ".lock" may name a file that is not ours.
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) return err("Failed to create lock file: " + util::os_error_text(errno));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return err("Failed to create lock file: " + lock_path.string() + " is not a regular file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int saved = errno;
            ::close(fd);
            return err("Failed to acquire lock (Project is likely open in another instance): " +
                       util::os_error_text(saved));
        }
        struct stat named {};
        if (::lstat(native.c_str(), &named) == 0 && same_file(opened, named))
            return ProjectLock(std::move(lock_path), fd);
        ::close(fd);
        if (attempt == 1) {
            return err("Failed to acquire lock (Project is likely open in another instance): " + lock_path.string() +
                       " was replaced while it was being locked");
        }
    }
}

void ProjectLock::release(ProjectLock lock) {
    if (lock.fd_ >= 0) {
        // Removed while still held: a newcomer either waits on this file or makes a new one,
        // never locks a file that is about to go.
        std::error_code ignored;
        std::filesystem::remove(lock.lock_path_, ignored);
    }
    lock.end();
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept : lock_path_(std::move(other.lock_path_)), fd_(other.fd_) {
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
