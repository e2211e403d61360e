/*
 * Maps log levels to and from text and turns flow entries into JSON. Reading rests on one table:
 * its spellings go to the JSON reader, and the index that comes back picks the level from the same
 * table. Two switches give a level's short form and its full name.
 */
#include "logging/types.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "json/read.hpp"
#include "json/value.hpp"

namespace logging {

namespace {

// The size is set by hand: a new row needs a higher number, and a number above the rows would
// leave empty spellings that mean Info, the level with value 0.
constexpr std::array<std::pair<std::string_view, LogLevel>, 17> SPELLINGS{{
    {"INFO", LogLevel::Info},
    {"Info", LogLevel::Info},
    {"info", LogLevel::Info},
    {"WARN", LogLevel::Warn},
    {"Warn", LogLevel::Warn},
    {"Warning", LogLevel::Warn},
    {"warn", LogLevel::Warn},
    {"warning", LogLevel::Warn},
    {"ERROR", LogLevel::Error},
    {"Error", LogLevel::Error},
    {"error", LogLevel::Error},
    {"DEBUG", LogLevel::Debug},
    {"Debug", LogLevel::Debug},
    {"debug", LogLevel::Debug},
    {"TRACE", LogLevel::Trace},
    {"Trace", LogLevel::Trace},
    {"trace", LogLevel::Trace},
}};

}  // namespace

std::string_view abbreviation(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "INF";
        case LogLevel::Warn: return "WRN";
        case LogLevel::Error: return "ERR";
        case LogLevel::Debug: return "DBG";
        case LogLevel::Trace: return "TRC";
    }
    // Reached only by a value outside the five, such as one made by a cast.
    return "???";
}

std::string_view name(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "Info";
        case LogLevel::Warn: return "Warn";
        case LogLevel::Error: return "Error";
        case LogLevel::Debug: return "Debug";
        case LogLevel::Trace: return "Trace";
    }
    return "Unknown";
}

const std::vector<std::string_view>& log_level_spellings() {
    static const std::vector<std::string_view> spellings = [] {
        std::vector<std::string_view> out;
        for (const auto& [text, level] : SPELLINGS) out.push_back(text);
        return out;
    }();
    return spellings;
}

json::Status json_read(json::Deserializer& de, LogLevel& out) {
    auto index = json::read_unit_variant(de, log_level_spellings());
    if (!index) return json::fail(std::move(index.error()));
    // The index counts rows of the table: "Warning" is 5 and gives Warn. On failure out keeps its
    // old value.
    out = SPELLINGS[*index].second;
    return {};
}

Result<LogLevel> read_log_level(const json::Value& value) { return json::from_value<LogLevel>(value); }

json::Value to_json(const FlowLogEntry& entry) {
    json::Value out = json::Value::object();
    // JSON has no number for NaN or infinity.
    out["timestamp_ms"] = std::isfinite(entry.timestamp_ms) ? json::Value(entry.timestamp_ms) : json::Value(nullptr);
    out["fsm_id"] = entry.fsm_id;
    out["message"] = entry.message;
    return out;
}

json::Value to_json(const std::vector<FlowLogEntry>& entries) {
    // Starts as an array, so an empty list gives [] and not null.
    json::Value out = json::Value::array();
    for (const auto& entry : entries) out.push_back(to_json(entry));
    return out;
}

}  // namespace logging
