/*
 * Builds the log service, publishes the first one that succeeds to the whole process and hands
 * each log call to the dispatcher. The log calls end in one of two dispatches, with a code or
 * without, and the record's kind tells them apart. Flow entries take another path: they stay in a
 * bounded queue under flow_mutex_ and reach no writer.
 */
#include "logging/manager.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "logging/terminal_writer.hpp"

namespace logging {

namespace {

// Filled once by the first successful init; read without locking afterwards. Never destroyed:
// threads the process leaves running may log while it exits, after its static objects went.
std::once_flag global_once;
// Returns the slot by reference so that init can fill it. The pointer in it is not atomic, so
// readers look at global_set first.
std::shared_ptr<LogManager>& global_instance() {
    static auto* const instance = new std::shared_ptr<LogManager>;
    return *instance;
}
// Stored with release after the slot is filled and loaded with acquire: a thread that sees true
// also sees the finished pointer.
std::atomic<bool> global_set{false};

// Whole milliseconds, the rest cut off: 1.2345678 s gives 1 * 1000 + 234 = 1234. A clock set
// before 1970 gives 0.
double wall_clock_ms() {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0.0;
    const auto secs = duration_cast<seconds>(since_epoch);
    const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
    return static_cast<double>(ms);
}

}  // namespace

LogManager::LogManager(std::shared_ptr<LogDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

Result<std::shared_ptr<LogManager>> LogManager::init(FileWriterConfig config) {
    return init(std::move(config), std::make_shared<RealClock>());
}

Result<std::shared_ptr<LogManager>> LogManager::init(FileWriterConfig config, std::shared_ptr<const Clock> clock) {
    auto file_writer = FileWriter::create(std::move(config), clock);
    // Leaves before call_once, so after a failed init a later one can still become the global
    // instance.
    if (!file_writer) return std::unexpected(file_writer.error());
    std::vector<std::unique_ptr<LogWriter>> writers;
    writers.push_back(std::make_unique<TerminalWriter>());
    writers.push_back(std::move(*file_writer));
    auto manager = std::make_shared<LogManager>(std::make_shared<LogDispatcher>(std::move(writers), std::move(clock)));
    std::call_once(global_once, [&] {
        global_instance() = manager;
        global_set.store(true, std::memory_order_release);
    });
    // Goes through the new manager, not the global one, so an init that came second writes this
    // record to its own writers too.
    manager->log_system(LogLevel::Info, false, 0, "Logger", "Logger initialized and ready.");
    return manager;
}

std::shared_ptr<LogManager> LogManager::global() {
    if (!is_initialized()) {
        std::fputs("LogManager is not initialized\n", stderr);
        std::abort();
    }
    return global_instance();
}

std::shared_ptr<LogManager> LogManager::instance() { return is_initialized() ? global_instance() : nullptr; }

bool LogManager::is_initialized() { return global_set.load(std::memory_order_acquire); }

void LogManager::log_system(LogLevel level, bool from_view, std::uint32_t code, std::string tag,
                            std::string message) const {
    dispatcher_->dispatch(level, from_view, CodedKind{std::move(tag), code}, std::move(message));
}

void LogManager::log_system(LogLevel level, bool from_view, log_codes::LogCode code, std::string message) const {
    log_system(level, from_view, log_codes::value(code), std::string(log_codes::name(code)), std::move(message));
}

void LogManager::log_generic(LogLevel level, bool from_view, std::string tag, std::string message) const {
    dispatcher_->dispatch(level, from_view, PlainKind{std::move(tag)}, std::move(message));
}

void LogManager::log_view_entry(LogLevel level, std::optional<log_codes::LogCode> code, std::string feature,
                                std::string message) const {
    if (code) {
        log_system(level, true, *code, std::move(message));
    } else {
        log_generic(level, true, std::move(feature), std::move(message));
    }
}

void LogManager::log_flow(std::string fsm_id, std::string message) {
    FlowLogEntry entry{wall_clock_ms(), std::move(fsm_id), std::move(message)};
    // The entry, time included, is made before the lock, so the queue's order is the order in
    // which threads got the lock. At 500 entries one leaves the front and the push makes 500
    // again.
    std::lock_guard lock(flow_mutex_);
    while (flow_log_.size() >= FLOW_LOG_CAPACITY) flow_log_.pop_front();
    flow_log_.push_back(std::move(entry));
}

std::vector<FlowLogEntry> LogManager::get_flow_logs() const {
    std::lock_guard lock(flow_mutex_);
    return {flow_log_.begin(), flow_log_.end()};
}

void LogManager::flush() const {
    for (const auto& writer : dispatcher_->writers()) writer->flush();
}

}  // namespace logging
