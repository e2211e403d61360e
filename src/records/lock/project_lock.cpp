#include "lock/project_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "import_journal/import_journal.hpp"
#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "project_files/layout.hpp"
#include "removal/removal.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace lock {

namespace {

constexpr const char* REFUSED = "Failed to acquire lock (Project is likely open in another instance): ";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The ".lock" files this process holds, by device and inode: a flock conflicts between two
// open files even in one process, so only this tells our own lock from another's.
class HeldHere {
public:
    void add(const struct stat& file) {
        std::lock_guard hold(mutex_);
        files_.emplace_back(file.st_dev, file.st_ino);
    }
    void remove(const struct stat& file) {
        std::lock_guard hold(mutex_);
        auto found = std::find(files_.begin(), files_.end(), std::pair(file.st_dev, file.st_ino));
        if (found != files_.end()) files_.erase(found);
    }
    bool contains(const struct stat& file) {
        std::lock_guard hold(mutex_);
        return std::find(files_.begin(), files_.end(), std::pair(file.st_dev, file.st_ino)) != files_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<dev_t, ino_t>> files_;
};

HeldHere& held_here() {
    static HeldHere held;
    return held;
}

}  // namespace

Result<ProjectLock> ProjectLock::acquire(const std::filesystem::path& project_dir) {
    std::filesystem::path lock_path = project_dir / project_files::layout::LOCK_FILE;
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
            return err(REFUSED + util::os_error_text(saved));
        }
        struct stat named {};
        if (::lstat(native.c_str(), &named) == 0 && same_file(opened, named)) {
            held_here().add(opened);
            // No import runs in the project now: what one cut off left behind is settled, and
            // said in the log (the window's open) and to the taker, which reports it too.
            ProjectLock lock(std::move(lock_path), fd);
            lock.settled_ = import_journal::settle_left_behind(project_dir);
            if (!lock.settled_.empty())
                logging::warn(
                    log_codes::LogCode::StgInfoGeneric,
                    fmt::format("{}: {}", project_dir.string(), import_journal::removed_sentence(lock.settled_)));
            return lock;
        }
        ::close(fd);
        if (attempt == 1) {
            return err(REFUSED + lock_path.string() + " was replaced while it was being locked");
        }
    }
}

Result<void> ProjectLock::check_not_held_elsewhere(const std::filesystem::path& project_dir) {
    const std::filesystem::path lock_path = project_dir / project_files::layout::LOCK_FILE;
    util::FileDescriptor file(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return {};
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || held_here().contains(opened)) return {};
    // Shared: two checks never refuse each other, while an exclusive holder refuses both.
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return err(REFUSED + util::os_error_text(EWOULDBLOCK));
        return {};
    }
    ::flock(file.get(), LOCK_UN);
    return {};
}

void ProjectLock::release(ProjectLock lock) {
    if (lock.fd_ >= 0) {
        // Removed while still held: a newcomer either waits on this file or makes a new one,
        // never locks a file that is about to go.
        removal::remove_lock_file(lock.lock_path_);
    }
    lock.end();
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept
    : lock_path_(std::move(other.lock_path_)), fd_(other.fd_), settled_(std::move(other.settled_)) {
    other.fd_ = -1;
}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
    if (this != &other) {
        end();
        lock_path_ = std::move(other.lock_path_);
        fd_ = other.fd_;
        settled_ = std::move(other.settled_);
        other.fd_ = -1;
    }
    return *this;
}

ProjectLock::~ProjectLock() { end(); }

void ProjectLock::end() {
    if (fd_ < 0) return;
    if (struct stat opened{}; ::fstat(fd_, &opened) == 0) held_here().remove(opened);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace lock
