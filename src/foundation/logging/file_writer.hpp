// Writes coded records as plain lines into the log file, rotating it by size
// or by date and flushing by policy.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "logging/clock.hpp"
#include "logging/writer.hpp"
#include "util/result.hpp"

namespace logging {

// The name template of the application's log files; "{}" becomes "current"
// (or the local date under daily rotation).
inline constexpr const char* LOG_FILE_NAME_TEMPLATE = "ostrel-vivividi.{}.log";
// The active log file under size rotation, and its older copy.
inline constexpr const char* ACTIVE_LOG_FILE_NAME = "ostrel-vivividi.current.log";

struct FlushPolicy {
    // Info, Warn and Error at once; Debug and Trace wait in the buffer.
    struct ByLevel {};
    // As ByLevel, and also every count-th record; 0 and 1 flush every record.
    struct EveryN {
        std::uint32_t count = 1;
    };
    std::variant<ByLevel, EveryN> value;
};

struct RotationPolicy {
    // One file per local date, named with "%Y-%m-%d"; nothing is moved or deleted.
    struct Daily {};
    // One fixed file named with "current", never rotated.
    struct Single {};
    // Fixed name with "current"; once it holds max_bytes, the next record first
    // shifts it to ".1" … "." + keep (the oldest dropped) and starts a new file.
    struct BySize {
        std::uint64_t max_bytes = 0;
        std::uint32_t keep = 0;
    };
    std::variant<Daily, Single, BySize> value;
};

struct FileWriterConfig {
    std::filesystem::path log_dir;
    std::string file_name_template;  // one "{}" placeholder
    FlushPolicy flush_policy;
    RotationPolicy rotation;
    bool append = true;  // continue an existing file (true) or empty it (false)
};

// What the GUI setup uses: "ostrel-vivividi.current.log" in log_dir, continued
// across runs, flushed after every record, rotated at 40000 bytes keeping one
// older file.
FileWriterConfig application_log_config(std::filesystem::path log_dir);

class FileWriter final : public LogWriter {
public:
    static constexpr std::size_t BUFFER_SIZE = 8192;

    // Creates log_dir when missing and opens the first file; the error is the
    // operating system's text.
    static Result<std::unique_ptr<FileWriter>> create(FileWriterConfig config, std::shared_ptr<const Clock> clock);
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(const LogRecord& record) override;
    void flush() override;
    bool accepts(const LogRecordKind& kind) const override { return std::holds_alternative<CodedKind>(kind); }

    // The file name (without directory) for that moment.
    static std::string current_file_name(const FileWriterConfig& config, const LocalDateTime& moment);
    // The line written for a record, before terminal control is removed.
    static std::string format_line(const LogRecord& record);

    const FileWriterConfig& config() const { return config_; }

private:
    FileWriter(FileWriterConfig config, std::shared_ptr<const Clock> clock);

    // The open file behind its write buffer.
    struct OpenFile {
        int fd = -1;
        std::string buffer;
    };

    static Result<int> open_file(const FileWriterConfig& config, const std::string& name);
    // Writes the buffer out; on failure the unwritten rest stays buffered.
    static Result<void> drain(OpenFile& file);
    static Result<void> write_all(OpenFile& file, std::string_view data);
    void rotate(const std::string& name);
    void reopen(const std::string& name);

    const FileWriterConfig config_;
    const std::shared_ptr<const Clock> clock_;
    std::mutex mutex_;  // guards the three below
    std::string current_name_;
    std::uint64_t bytes_written_ = 0;
    OpenFile file_;
    std::atomic<std::uint32_t> writes_since_flush_{0};
};

}  // namespace logging
