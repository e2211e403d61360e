// Hands every record to the writers in list order, on the caller's thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "logging/clock.hpp"
#include "logging/writer.hpp"

namespace logging {

class LogDispatcher {
public:
    LogDispatcher(std::vector<std::unique_ptr<LogWriter>> writers, std::shared_ptr<const Clock> clock);

    // The clock read now, as "%Y-%m-%d %H:%M:%S.%3f".
    std::string get_timestamp() const;

    // Stamps one record and gives it to every writer that accepts its kind.
    // Takes no lock: writers serialise themselves.
    void dispatch(LogLevel level, bool from_view, LogRecordKind kind, std::string message) const;

    const std::vector<std::unique_ptr<LogWriter>>& writers() const { return writers_; }

private:
    std::vector<std::unique_ptr<LogWriter>> writers_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace logging
