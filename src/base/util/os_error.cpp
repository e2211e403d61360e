#include "util/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace util {

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace util
