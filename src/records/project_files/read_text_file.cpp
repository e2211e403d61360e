#include "project_files/read_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>

#include "text/utf8.hpp"
#include "util/os_error.hpp"

namespace project_files {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FIRST_GROWTH = 64 * 1024;

// The failures of one read, each naming the file unless the caller's own text does.
struct Reading {
    const fs::path& path;
    const fs::path& project_dir;
    bool named = true;

    std::unexpected<std::string> failed(std::string_view reason) const {
        if (!named) return err(std::string(reason));
        return err(file_failure("read", path, project_dir, reason));
    }

    Result<RegularFile> open() const {
        // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
        util::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid()) return failed(util::last_os_error_text());
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return failed(util::last_os_error_text());
        // A folder answers as reading it would have.
        if (S_ISDIR(status.st_mode)) return failed(util::os_error_text(EISDIR));
        if (!S_ISREG(status.st_mode)) return failed("not a regular file");
        return RegularFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
    }

    Result<void> into(std::string& bytes) const {
        auto file = open();
        if (!file) return err(file.error());
        const auto too_large = [&] {
            return failed(fmt::format("larger than the {} MiB read limit", MAX_READ_BYTES >> 20));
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
                return failed(util::last_os_error_text());
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
        return {};
    }
};

}  // namespace

Result<RegularFile> open_regular_file(const fs::path& path, const fs::path& project_dir) {
    return Reading{path, project_dir}.open();
}

Result<void> read_file_bytes_into(const fs::path& path, std::string& bytes, const fs::path& project_dir) {
    auto read = Reading{path, project_dir}.into(bytes);
    if (!read) bytes.clear();
    return read;
}

Result<std::string> read_file_bytes(const fs::path& path, const fs::path& project_dir) {
    std::string bytes;
    if (auto read = read_file_bytes_into(path, bytes, project_dir); !read) return err(read.error());
    return bytes;
}

namespace {

Result<std::string> read_text(const Reading& reading) {
    std::string bytes;
    if (auto read = reading.into(bytes); !read) return err(read.error());
    if (!text::utf8::valid(bytes)) return reading.failed("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace

Result<std::string> read_text_file(const fs::path& path, const fs::path& project_dir) {
    return read_text(Reading{path, project_dir});
}

Result<std::string> read_text_file_unnamed(const fs::path& path) {
    const fs::path no_project;
    return read_text(Reading{path, no_project, false});
}

}  // namespace project_files
