// The logging entry point for every module of the backend:
//
//   logging::log(logging::LogLevel::Warn, log_codes::LogCode::StgInfoGeneric, "text");
//   logging::info(code, text) / logging::warn(code, text) / logging::error(code, text)
//
// With an initialised LogManager the line goes through LogManager::log_system
// (origin CORE, tag = the code's name) to the terminal and the log file.
// Without one (command line, storage layer, tests before setup) the same line
// is written to standard error, so nothing aborts for want of the GUI setup.
// Use logging::LogManager::is_initialized() to ask which path is taken.
#pragma once
#include <string>

#include "log_codes/log_code.hpp"
#include "logging/manager.hpp"
#include "logging/types.hpp"

namespace logging {

void log(LogLevel level, log_codes::LogCode code, std::string message);

inline void info(log_codes::LogCode code, std::string message) { log(LogLevel::Info, code, std::move(message)); }
inline void warn(log_codes::LogCode code, std::string message) { log(LogLevel::Warn, code, std::move(message)); }
inline void error(log_codes::LogCode code, std::string message) { log(LogLevel::Error, code, std::move(message)); }

}  // namespace logging
