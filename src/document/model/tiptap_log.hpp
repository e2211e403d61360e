// The editor adapter's log line, shared by both directions of the conversion.
#pragma once

#include <string>

#include "log_codes/log_code.hpp"
#include "logging/types.hpp"

namespace model::tiptap {

// Through the LogManager once it is initialised (core origin, the code's name
// as tag); before that one line "[tiptap_adapter][Level] message" on standard
// error.
void tiptap_adapter_log(logging::LogLevel level, log_codes::LogCode code, std::string message);

}  // namespace model::tiptap
