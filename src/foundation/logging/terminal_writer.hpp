// Prints every record as one coloured line on standard output.
#pragma once
#include <string>

#include "logging/writer.hpp"

namespace logging {

class TerminalWriter final : public LogWriter {
public:
    void write(const LogRecord& record) override;
    void flush() override;
    bool accepts(const LogRecordKind&) const override { return true; }

    // The line as printed, line feed included (exposed for tests).
    static std::string format_line(const LogRecord& record);
};

}  // namespace logging
