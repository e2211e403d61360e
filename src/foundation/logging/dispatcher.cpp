/*
 * Builds one record per message and offers it to each writer in turn, so they all see the same
 * timestamp and text. The kind test runs inside the try block as well, so a throw from either call
 * skips only that writer.
 */
#include "logging/dispatcher.hpp"

namespace logging {

LogDispatcher::LogDispatcher(std::vector<std::unique_ptr<LogWriter>> writers, std::shared_ptr<const Clock> clock)
    : writers_(std::move(writers)), clock_(std::move(clock)) {}

std::string LogDispatcher::get_timestamp() const { return format_timestamp(clock_->now()); }

void LogDispatcher::dispatch(LogLevel level, bool from_view, LogRecordKind kind, std::string message) const {
    const LogRecord record{
        .timestamp = get_timestamp(),
        .message = std::move(message),
        .kind = std::move(kind),
        .from_view = from_view,
        .level = level,
    };
    for (const auto& writer : writers_) {
        // A writer that fails reports it itself; the others still get the record.
        try {
            if (writer->accepts(record.kind)) writer->write(record);
        } catch (...) {}
    }
}

}  // namespace logging
