#include "builtin/project/os_error_text.hpp"

#include <cstring>

#include <fmt/format.h>

namespace builtin::project {

std::string os_error_text(int errno_value) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errno_value);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

}  // namespace builtin::project
