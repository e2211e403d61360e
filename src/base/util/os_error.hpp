// The text of an operating-system failure as every layer reports it:
// the system's description, then " (os error N)", e.g. "No such file or directory (os error 2)".
#pragma once
#include <string>
#include <system_error>

namespace util {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);
// From the current errno.
std::string last_os_error_text();

}  // namespace util
