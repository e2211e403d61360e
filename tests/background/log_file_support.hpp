// The suite's process-wide log manager writes into a temporary folder; cases read its file.
#pragma once
#include <string>

namespace background_test {

// The log file's text so far (flushed first).
std::string log_text();

}  // namespace background_test
