// Severity of a log line and the flow-log entry of the behaviour-tree actions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "json/deserializer.hpp"
#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace logging {

// Ordered by value: the file writer flushes at once every record up to Error.
enum class LogLevel : std::uint8_t { Info = 0, Warn = 1, Error = 2, Debug = 3, Trace = 4 };

// "INF", "WRN", "ERR", "DBG", "TRC": what both writers show.
std::string_view abbreviation(LogLevel level);

// "Info", "Warn", "Error", "Debug", "Trace".
std::string_view name(LogLevel level);

// Reads a level from JSON: one of the 17 accepted spellings ("INFO", "Info",
// "info", "WARN", "Warn", "Warning", "warn", "warning", ...) as a string or as
// the single key of an object whose value is null. Other capitalisations fail.
Result<LogLevel> read_log_level(const json::Value& value);
// The same for typed JSON reading (records such as the UI's log entries).
json::Status json_read(json::Deserializer& de, LogLevel& out);

// The accepted spellings in their fixed order.
const std::vector<std::string_view>& log_level_spellings();

// One entry of the in-memory flow log.
struct FlowLogEntry {
    double timestamp_ms = 0.0;  // wall-clock milliseconds since the Unix epoch
    std::string fsm_id;         // e.g. "ui_panel:Activity"
    std::string message;

    friend bool operator==(const FlowLogEntry&, const FlowLogEntry&) = default;
};

// {"timestamp_ms": 1000.0, "fsm_id": ..., "message": ...}; a non-finite time is null.
json::Value to_json(const FlowLogEntry& entry);
// A JSON array in list order.
json::Value to_json(const std::vector<FlowLogEntry>& entries);

}  // namespace logging

template <>
struct fmt::formatter<logging::LogLevel> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(logging::LogLevel level, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(logging::name(level), ctx);
    }
};
