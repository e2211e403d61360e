// What every log writer receives: one record per log call.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "logging/types.hpp"

namespace logging {

// A record of a known event: the writers show the number, not the tag.
struct CodedKind {
    std::string tag;  // by convention the code's member name
    std::uint32_t code = 0;
};

// A record without a code (the web UI's uncoded entries): terminal only.
struct PlainKind {
    std::string tag;
};

using LogRecordKind = std::variant<CodedKind, PlainKind>;

struct LogRecord {
    std::string timestamp;  // "%Y-%m-%d %H:%M:%S.%3f", local time
    std::string message;
    LogRecordKind kind;
    bool from_view = false;  // true: origin "VIEW", false: "CORE"
    LogLevel level = LogLevel::Info;
};

// "CORE" or "VIEW".
inline const char* origin_text(bool from_view) { return from_view ? "VIEW" : "CORE"; }

}  // namespace logging
