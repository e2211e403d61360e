#pragma once
#include <string>
#include <system_error>

namespace builtin::project {

// The user-facing form of an operating-system failure: its description, then
// the error number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

}  // namespace builtin::project
