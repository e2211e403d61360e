#include "util/copy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace util {

namespace {

constexpr std::size_t CHUNK = 1 << 17;

// 0, or the errno of the first failure.
int copy_bytes(int in, int out, mode_t mode) {
    if (::fchmod(out, mode) != 0) return errno;
    std::vector<char> buffer(CHUNK);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int failed = write_all(out, buffer.data(), static_cast<std::size_t>(n)); failed != 0) return failed;
    }
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Opens `from`, then `open_out` with its permission bits, and copies. Only a regular file is
// copied: a FIFO is never waited on, a folder or a device never read.
template <class OpenOut>
std::expected<void, CopyAtFailure> copy_into(const std::filesystem::path& from, OpenOut open_out) {
    auto failure = [](int error, bool made) {
        return std::unexpected(CopyAtFailure{os_error_text(error), made, !made && error == EEXIST});
    };
    const FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) return failure(errno, false);
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return failure(errno, false);
    if (!S_ISREG(status.st_mode)) return failure(EINVAL, false);
    const mode_t mode = status.st_mode & 07777;
    const int out = open_out(mode);
    if (out < 0) return failure(errno, false);
    const int copy_error = copy_bytes(in.get(), out, mode);
    // A delayed write failure (a full disk on some file systems) shows only at the close.
    const int close_error = ::close(out) == 0 ? 0 : errno;
    if (copy_error != 0) return failure(copy_error, true);
    if (close_error != 0) return failure(close_error, true);
    return {};
}

}  // namespace

Result<void> copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto copied = copy_into(
        from, [&](mode_t mode) { return ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode); });
    if (!copied) return err(std::move(copied.error().text));
    return {};
}

std::expected<void, CopyAtFailure> copy_file_bytes_at(const std::filesystem::path& from, int folder,
                                                      const std::string& name) {
    return copy_into(from, [&](mode_t mode) {
        return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
}

}  // namespace util
