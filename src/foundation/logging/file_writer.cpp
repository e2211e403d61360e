/*
 * Appends records as single lines to a log file through a write buffer, and changes files by size
 * or by date. A call to write first settles which file is due, rotating or reopening if needed,
 * then formats and buffers the line, and last decides whether to drain the buffer. The open file,
 * its name and its byte count change together under one mutex; the helpers that touch them take no
 * lock and count on the caller holding it.
 */
#include "logging/file_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "logging/terminal_control_filter.hpp"
#include "util/os_error.hpp"

namespace logging {

namespace fs = std::filesystem;

namespace {

// The inserted text is not searched again, as the position moves on past the placeholder in the
// template.
std::string replace_placeholders(const std::string& templ, const std::string& with) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto hit = templ.find("{}", pos);
        if (hit == std::string::npos) break;
        out.append(templ, pos, hit - pos);
        out += with;
        pos = hit + 2;
    }
    out.append(templ, pos, std::string::npos);
    return out;
}

// A line end inside a message would start a line of its own, which could pass for any other
// record (a page's entry dressed up as the backend's): each stays in the message as "\n".
std::string one_line(const std::string& message) {
    if (message.find('\n') == std::string::npos) return message;
    std::string out;
    out.reserve(message.size() + 8);
    for (char c : message) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

FileWriterConfig application_log_config(fs::path log_dir) {
    return FileWriterConfig{
        .log_dir = std::move(log_dir),
        .file_name_template = LOG_FILE_NAME_TEMPLATE,
        .flush_policy = {FlushPolicy::EveryN{1}},
        .rotation = {RotationPolicy::BySize{40000, 1}},
        .append = true,
    };
}

FileWriter::FileWriter(FileWriterConfig config, std::shared_ptr<const Clock> clock)
    : config_(std::move(config)), clock_(std::move(clock)) {}

FileWriter::~FileWriter() {
    (void)drain(file_);
    // The descriptor is still -1 when create failed to open the first file; the buffer is then
    // empty and the drain writes nothing.
    if (file_.fd >= 0) ::close(file_.fd);
}

Result<std::unique_ptr<FileWriter>> FileWriter::create(FileWriterConfig config, std::shared_ptr<const Clock> clock) {
    std::error_code ec;
    if (!fs::exists(config.log_dir, ec)) {
        fs::create_directories(config.log_dir, ec);
        if (ec) return err(util::os_error_text(ec));
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<FileWriter> writer(new FileWriter(std::move(config), std::move(clock)));
    writer->current_name_ = current_file_name(writer->config_, writer->clock_->now());
    auto fd = open_file(writer->config_, writer->current_name_);
    if (!fd) return std::unexpected(fd.error());
    writer->file_.fd = *fd;
    writer->file_.buffer.reserve(BUFFER_SIZE);
    struct stat info {};
    // Under append the file may already hold lines from an earlier run, so the count starts at its
    // present size and the size limit covers both runs.
    writer->bytes_written_ = ::fstat(*fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return writer;
}

std::string FileWriter::current_file_name(const FileWriterConfig& config, const LocalDateTime& moment) {
    const bool daily = std::holds_alternative<RotationPolicy::Daily>(config.rotation.value);
    return replace_placeholders(config.file_name_template, daily ? format_date(moment) : "current");
}

Result<int> FileWriter::open_file(const FileWriterConfig& config, const std::string& name) {
    const fs::path path = config.log_dir / name;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (config.append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return err(util::os_error_text(errno));
    return fd;
}

// One write may take only part of the buffer, so the loop goes on from what is done. If 60 of 100
// bytes went out before an error, those 60 are erased and the other 40 stay for the next drain, so
// nothing is written twice.
Result<void> FileWriter::drain(OpenFile& file) {
    std::size_t done = 0;
    while (done < file.buffer.size()) {
        const ssize_t n = ::write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as an I/O error instead of
            // being retried forever.
            const int error = n < 0 ? errno : EIO;
            file.buffer.erase(0, done);
            return err(util::os_error_text(error));
        }
        done += static_cast<std::size_t>(n);
    }
    file.buffer.clear();
    return {};
}

Result<void> FileWriter::write_all(OpenFile& file, std::string_view data) {
    if (file.buffer.size() + data.size() > BUFFER_SIZE) {
        auto drained = drain(file);
        if (!drained) return drained;
    }
    // Data of BUFFER_SIZE or more finds the buffer empty here: either it was drained above or it
    // held nothing. Writing directly therefore keeps the lines in order.
    if (data.size() < BUFFER_SIZE) {
        file.buffer.append(data);
        return {};
    }
    // Too large for the buffer: straight to the file.
    while (!data.empty()) {
        const ssize_t n = ::write(file.fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return err(util::os_error_text(n < 0 ? errno : EIO));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void FileWriter::rotate(const std::string& name) {
    (void)drain(file_);
    const auto& size_policy = std::get<RotationPolicy::BySize>(config_.rotation.value);
    // Works from the oldest copy down so that each target is free before it is filled. With keep =
    // 2, ".1" moves to ".2" first, then the active file to ".1". The open descriptor follows the
    // renamed file until reopen replaces it.
    for (std::uint32_t i = size_policy.keep; i >= 1; --i) {
        const fs::path source = i == 1 ? config_.log_dir / name : config_.log_dir / fmt::format("{}.{}", name, i - 1);
        const fs::path target = config_.log_dir / fmt::format("{}.{}", name, i);
        std::error_code ec;
        if (!fs::exists(source, ec)) continue;
        if (fs::exists(target, ec)) fs::remove(target, ec);
        fs::rename(source, target, ec);
    }
}

void FileWriter::reopen(const std::string& name) {
    // The new file is opened before the old one is closed, so a failure leaves a usable
    // descriptor. Buffered lines belong to the old file and are drained into it before the switch.
    auto fd = open_file(config_, name);
    if (!fd) return;  // keep the old handle; the next record tries again
    (void)drain(file_);
    ::close(file_.fd);
    file_.fd = *fd;
    file_.buffer.clear();
    current_name_ = name;
    bytes_written_ = 0;
}

std::string FileWriter::format_line(const LogRecord& record) {
    const auto* coded = std::get_if<CodedKind>(&record.kind);
    // A record without a code shows 000.
    const std::uint32_t code = coded ? coded->code : 0;
    return fmt::format("[{}] [{}] [{}{:03}] {}\n", record.timestamp, origin_text(record.from_view),
                       abbreviation(record.level), code, one_line(record.message));
}

void FileWriter::write(const LogRecord& record) {
    const LocalDateTime moment = clock_->now();
    std::lock_guard lock(mutex_);
    const std::string name = current_file_name(config_, moment);
    const auto* by_size = std::get_if<RotationPolicy::BySize>(&config_.rotation.value);
    // The size is tested before the line is added, so a file may pass the limit by one record:
    // with 40000, a file at 39990 still takes a 100-byte line, and the next record rotates it.
    if (by_size && bytes_written_ >= by_size->max_bytes) {
        rotate(name);
        reopen(name);
    } else if (name != current_name_) {
        // Reached under daily rotation when the local date has changed since the file was opened.
        reopen(name);
    }

    const std::string line = strip_terminal_control(format_line(record));
    if (auto written = write_all(file_, line); !written) {
        const std::string report = fmt::format("[FileWriter] Failed to write: {}\n", written.error());
        // Reported on standard error, since logging from here could come back to this writer while
        // it holds its mutex.
        std::fwrite(report.data(), 1, report.size(), stderr);
        return;
    }
    // Counts buffered bytes too, so rotation does not depend on when the buffer is drained.
    bytes_written_ += line.size();

    const std::uint32_t before = writes_since_flush_.fetch_add(1);
    const auto* every_n = std::get_if<FlushPolicy::EveryN>(&config_.flush_policy.value);
    const bool urgent = record.level <= LogLevel::Error;
    // With a count of 3, before is 0, 1 and 2 for three records, and the third drains the buffer.
    // An urgent record drains it at once and restarts the count.
    if (urgent || (every_n && before + 1 >= every_n->count)) {
        (void)drain(file_);
        if (every_n) writes_since_flush_.store(0);
    }
}

void FileWriter::flush() {
    std::lock_guard lock(mutex_);
    (void)drain(file_);
}

}  // namespace logging
