/*
 * Reads whole files into memory, as raw bytes or as checked UTF-8. One function does the reading;
 * the other two wrap it, and the text variant adds only the encoding check.
 */
#include "builtin/project/read_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "json/utf8.hpp"
#include "util/os_error.hpp"

namespace builtin::project {

Result<void> read_file_bytes_into(const std::filesystem::path& path, std::string& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(util::last_os_error_text());
    // The size is a hint only: one byte more lets the end show in the first pass.
    struct stat status {};
    // A 100-byte file gets a 101-byte buffer: the first read normally takes 100, the second has
    // one byte of room and returns 0, and nothing grows. An unknown size starts at one byte.
    const std::size_t hint =
        ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    std::size_t used = 0;
    bytes.resize(hint + 1);
    while (true) {
        // A zero-length read would look like the end of the file, so a full buffer must grow
        // first.
        if (used == bytes.size()) bytes.resize(std::max<std::size_t>(used * 2, 65536));
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before close, which may change errno.
            std::string failure = util::last_os_error_text();
            ::close(fd);
            bytes.clear();
            return err(failure);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(used);
    return {};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::string bytes;
    if (auto read = read_file_bytes_into(path, bytes); !read) return err(read.error());
    return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = read_file_bytes(path);
    if (text && !json::utf8::valid(*text)) return err("stream did not contain valid UTF-8");
    return text;
}

}  // namespace builtin::project
