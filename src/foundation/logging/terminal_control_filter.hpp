// Removes terminal control from text bound for a log file.
#pragma once
#include <string>
#include <string_view>

namespace logging {

// Drops every ANSI escape sequence (ESC and C1 introduced: escape sequences,
// control sequences, operating-system commands, device-control and other
// strings) and every control character except line feed. A line feed always
// survives and ends an unterminated sequence, so one record can never swallow
// the line break of the next. Bytes that are not UTF-8 become U+FFFD, so the
// file stays readable as text.
std::string strip_terminal_control(std::string_view text);

}  // namespace logging
