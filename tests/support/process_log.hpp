// The log every module of a test executable writes to. The first LogManager started in a
// process stays the process-wide one, so this one starts before any test, into a folder kept
// until the process ends: backends set up later log here too, and no test's clean-up takes
// the file away. A mark reads only what came after it, so no test sees the lines or the flow
// entries an earlier test left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "logging/types.hpp"

namespace test_support {

class LogMark {
public:
    LogMark();
    // The log file's lines since the mark, as the file holds them: "[time] [CORE] [ERR433] message".
    std::string text() const;
    // The flow entries since the mark, oldest first.
    std::vector<logging::FlowLogEntry> flow() const;

private:
    std::uintmax_t offset_ = 0;
    std::vector<logging::FlowLogEntry> flow_;
};

}  // namespace test_support
