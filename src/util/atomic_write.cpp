/*
 * Replaces a file's content in one step, so that readers see either the old bytes or the new ones.
 * The bytes go to a temporary file beside the target, which is synced, closed and renamed over it
 * before the folder is synced too. A second entry point only syncs a file already in place. Each
 * stage first asks a process-wide hook whether to fail, which lets a fault scope simulate an error
 * at a chosen step.
 */
#include "util/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "util/os_error.hpp"
#include "util/uuid.hpp"

namespace util {
namespace {

// Held while the hook runs and not recursive, so a hook must not write files through these
// functions or create a fault scope itself.
std::mutex fault_mutex;
WriteFaultScope::Decide fault;  // empty outside tests

std::optional<int> injected(WriteStep step, const std::filesystem::path& target) {
    std::lock_guard lock(fault_mutex);
    if (!fault) return std::nullopt;
    return fault(step, target);
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        close_fd();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Forgets the descriptor even if closing fails, so the destructor cannot close a number that
    // has since been reused. A second call returns 0.
    int close_fd() {
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void release() { path_.clear(); }

private:
    int fd_;
    std::filesystem::path path_;
};

// A write may take fewer bytes than asked: if 4 of 10 are accepted, the loop goes on with the
// remaining 6. On false, errno still holds the cause.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int fsync_retrying(int fd) {
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

// An error before the rename leaves the target as it was; an error from the folder sync comes when
// the target already holds the new bytes.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    auto fail = [](int error_number) { return err(os_error_text(error_number)); };

    // Hidden, unique, and in the same folder so the rename stays on one file system.
    // The name is cut so a long target name still leaves room for the suffix.
    auto temp_path =
        folder / fmt::format(".{}.{}.tmp", target.filename().string().substr(0, 160), new_uuid_v7_text().substr(24));
    if (auto e = injected(WriteStep::create_temp, target)) return fail(*e);
    // O_EXCL makes an existing file of this name an error instead of overwriting it.
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    TempFile temp(fd, temp_path);

    struct stat existing {};
    // A new file gets 0666 less the umask; when replacing a regular file, its permission bits are
    // carried over, as the rename would otherwise lose them.
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(temp.fd(), existing.st_mode & 07777);

    if (auto e = injected(WriteStep::write, target)) {
        // Half the bytes, 4 of 9 for instance, reach the temporary file, and the target is not
        // touched.
        write_all(temp.fd(), bytes.data(), bytes.size() / 2);  // leave a torn temporary behind
        return fail(*e);
    }
    if (!write_all(temp.fd(), bytes.data(), bytes.size())) return fail(errno);

    if (auto e = injected(WriteStep::sync_file, target)) return fail(*e);
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on incomplete content.
    if (fsync_retrying(temp.fd()) != 0) return fail(errno);
    // Closing is checked too, because some file systems report a failed write only then.
    if (temp.close_fd() != 0) return fail(errno);

    if (auto e = injected(WriteStep::rename, target)) return fail(*e);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return fail(errno);
    // The temporary name no longer exists, so the destructor has nothing to remove.
    temp.release();

    // The new bytes are in place; only their durability across a power loss is in question.
    if (auto e = injected(WriteStep::sync_folder, target)) return fail(*e);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(errno);
    int synced = fsync_retrying(dir);
    // Saved at once, since the close that follows may change errno.
    int sync_error = errno;
    ::close(dir);
    // Some file systems cannot sync a folder at all; that is no failure of the write.
    if (synced != 0 && sync_error != EINVAL && sync_error != ENOTSUP) return fail(sync_error);
    return {};
}

Result<void> sync_file_and_folder(const std::filesystem::path& file) {
    if (auto e = injected(WriteStep::sync_placed, file)) return err(os_error_text(*e));
    auto folder = file.parent_path();
    if (folder.empty()) folder = ".";
    // The file comes first, then the folder that holds its name; the first real error ends the
    // loop.
    for (const auto& [path, flags] : {std::pair{file, O_RDONLY}, std::pair{folder, O_RDONLY | O_DIRECTORY}}) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return err(os_error_text(errno));
        int synced = fsync_retrying(fd);
        int sync_error = errno;
        ::close(fd);
        if (synced != 0 && sync_error != EINVAL && sync_error != ENOTSUP) return err(os_error_text(sync_error));
    }
    return {};
}

WriteFaultScope::WriteFaultScope(Decide decide) {
    std::lock_guard lock(fault_mutex);
    fault = std::move(decide);
}

WriteFaultScope::WriteFaultScope(WriteStep step, int error_number)
    : WriteFaultScope([step, error_number](WriteStep at, const std::filesystem::path&) -> std::optional<int> {
          if (at == step) return error_number;
          return std::nullopt;
      }) {}

WriteFaultScope::~WriteFaultScope() {
    std::lock_guard lock(fault_mutex);
    // Clears the hook without restoring an earlier one, so scopes do not nest.
    fault = nullptr;
}

}  // namespace util
