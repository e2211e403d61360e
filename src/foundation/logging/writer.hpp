// The writer interface; objects are used from any thread at the same time.
#pragma once
#include "logging/record.hpp"

namespace logging {

class LogWriter {
public:
    virtual ~LogWriter() = default;
    virtual void write(const LogRecord& record) = 0;
    // Puts out whatever the writer holds back.
    virtual void flush() = 0;
    // Whether write is to be called for a record of that kind.
    virtual bool accepts(const LogRecordKind& kind) const = 0;
};

}  // namespace logging
