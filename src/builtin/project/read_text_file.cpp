#include "builtin/project/read_text_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "json/utf8.hpp"
#include "util/os_error.hpp"

namespace builtin::project {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(util::last_os_error_text());
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string failure = util::last_os_error_text();
            ::close(fd);
            return err(failure);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = read_file_bytes(path);
    if (text && !json::utf8::valid(*text)) return err("stream did not contain valid UTF-8");
    return text;
}

}  // namespace builtin::project
