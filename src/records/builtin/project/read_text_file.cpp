#include "builtin/project/read_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>

#include "text/utf8.hpp"
#include "util/os_error.hpp"

namespace builtin::project {

namespace {

constexpr std::size_t FIRST_GROWTH = 64 * 1024;

Result<void> read_regular(const std::filesystem::path& path, std::string& bytes) {
    auto file = open_regular_file(path);
    if (!file) return err(file.error());
    const auto too_large = [&] {
        return err(fmt::format("{} is larger than the {} MiB read limit", path.string(), MAX_READ_BYTES >> 20));
    };
    if (file->size > MAX_READ_BYTES) return too_large();
    // The size is only a hint (the file may change while read): one byte more than it lets the
    // end show in the first pass, and the limit still holds for a file that grows.
    bytes.resize(static_cast<std::size_t>(file->size) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > MAX_READ_BYTES) return too_large();
            bytes.resize(std::min(std::max(used * 2, FIRST_GROWTH), MAX_READ_BYTES + 1));
        }
        const ssize_t n = ::read(file->descriptor.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(util::last_os_error_text());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return {};
}

}  // namespace

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
    util::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return err(util::last_os_error_text());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return err(util::last_os_error_text());
    // A folder answers as reading it would have.
    if (S_ISDIR(status.st_mode)) return err(util::os_error_text(EISDIR));
    if (!S_ISREG(status.st_mode)) return err(fmt::format("{} is not a regular file", path.string()));
    return RegularFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

Result<void> read_file_bytes_into(const std::filesystem::path& path, std::string& bytes) {
    auto read = read_regular(path, bytes);
    if (!read) bytes.clear();
    return read;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::string bytes;
    if (auto read = read_file_bytes_into(path, bytes); !read) return err(read.error());
    return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = read_file_bytes(path);
    if (text && !text::utf8::valid(*text)) return err("stream did not contain valid UTF-8");
    return text;
}

}  // namespace builtin::project
