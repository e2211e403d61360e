/*
 * Sends a message through the process-wide LogManager when there is one, and otherwise shapes it
 * itself for standard error. The fallback reads the real clock and fills a coded record, so that
 * FileWriter::format_line can be reused without an open log file.
 */
#include "logging/log.hpp"

#include <cstdio>

#include "logging/clock.hpp"

namespace logging {

void log(LogLevel level, log_codes::LogCode code, std::string message) {
    if (auto manager = LogManager::instance()) {
        manager->log_system(level, false, code, std::move(message));
        return;
    }
    // The file line's form, on standard error in one piece.
    const LogRecord record{
        .timestamp = format_timestamp(RealClock{}.now()),
        .message = std::move(message),
        .kind = CodedKind{std::string(log_codes::name(code)), log_codes::value(code)},
        .from_view = false,
        .level = level,
    };
    const std::string line = FileWriter::format_line(record);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace logging
