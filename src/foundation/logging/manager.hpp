// The process-wide log service of the graphical application.
//
// Entry points:
//   - logging::log(level, code, message)  (logging/log.hpp): what every module
//     calls. It goes to the initialised manager and falls back to standard
//     error when none exists (command line, storage, tests).
//   - LogManager::init(config): once, by the GUI setup step, before anything
//     else; application_log_config(log_dir) gives the setup's configuration.
//   - LogManager::global(): the instance for GUI paths; stops the process with
//     "LogManager is not initialized" when init never succeeded.
//     LogManager::is_initialized() / LogManager::instance() ask without stopping.
//   - log_system (coded: terminal and file), log_generic (uncoded: terminal
//     only), log_view_entry (an entry of the web UI's log_batch).
//   - log_flow / get_flow_logs: the in-memory ring of the last 500 flow entries.
//   - flush(): every writer in list order, for the exit paths.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log_codes/log_code.hpp"
#include "logging/dispatcher.hpp"
#include "logging/file_writer.hpp"
#include "logging/types.hpp"
#include "util/result.hpp"

namespace logging {

class LogManager {
public:
    static constexpr std::size_t FLOW_LOG_CAPACITY = 500;

    // Builds [TerminalWriter, FileWriter] and writes the manager's own first
    // record (Info, code 0, "Logger initialized and ready."). The first success
    // becomes the process-wide instance; later ones are returned but not stored.
    static Result<std::shared_ptr<LogManager>> init(FileWriterConfig config);
    // The same with a chosen clock (tests move time with it).
    static Result<std::shared_ptr<LogManager>> init(FileWriterConfig config, std::shared_ptr<const Clock> clock);

    // The process-wide instance; stops the process when init never succeeded.
    static std::shared_ptr<LogManager> global();
    // The process-wide instance, or null.
    static std::shared_ptr<LogManager> instance();
    static bool is_initialized();

    explicit LogManager(std::shared_ptr<LogDispatcher> dispatcher);

    // One coded record: terminal and file.
    void log_system(LogLevel level, bool from_view, std::uint32_t code, std::string tag, std::string message) const;
    // The backend's usual call: the code's value and its name as the tag.
    void log_system(LogLevel level, bool from_view, log_codes::LogCode code, std::string message) const;
    // One uncoded record: terminal only.
    void log_generic(LogLevel level, bool from_view, std::string tag, std::string message) const;
    // An entry sent by the web UI: with a code, a coded record tagged with the
    // code's name (feature unused); without, an uncoded record tagged feature.
    void log_view_entry(LogLevel level, std::optional<log_codes::LogCode> code, std::string feature,
                        std::string message) const;

    void log_flow(std::string fsm_id, std::string message);
    // Oldest first.
    std::vector<FlowLogEntry> get_flow_logs() const;

    // Flushes every writer in list order.
    void flush() const;

    const LogDispatcher& dispatcher() const { return *dispatcher_; }

private:
    std::shared_ptr<LogDispatcher> dispatcher_;
    mutable std::mutex flow_mutex_;
    std::deque<FlowLogEntry> flow_log_;
};

}  // namespace logging
