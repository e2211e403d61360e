/*
 * Builds one coloured line per record and hands it to stdout, where it may stay in the stdio
 * buffer until flush.
 */
#include "logging/terminal_writer.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace logging {

namespace {

std::string sgr(int n) { return fmt::format("\x1b[{}m", n); }

}  // namespace

std::string TerminalWriter::format_line(const LogRecord& record) {
    std::string line = fmt::format("[{}] ", record.timestamp);
    line += record.from_view ? sgr(34) + "[VIEW]" : sgr(35) + "[CORE]";
    line += sgr(0) + " ";
    if (const auto* coded = std::get_if<CodedKind>(&record.kind)) {
        // Without the colours, Warn with code 7 gives [WRN007]; the padding is a minimum, so 1234
        // shows whole.
        line += fmt::format("{}[{}{:03}]{}", sgr(32), abbreviation(record.level), coded->code, sgr(0));
    } else {
        const auto& plain = std::get<PlainKind>(record.kind);
        // The level is not written here; in these records only Warn and Error show, by the colour
        // of the message.
        line += fmt::format("{}[TMP]{}{}[{}]{}", sgr(33), sgr(0), sgr(36), plain.tag, sgr(0));
    }
    line += " ";
    if (record.level == LogLevel::Warn) line += sgr(33);
    if (record.level == LogLevel::Error) line += sgr(31);
    line += record.message;
    // Resets in every case, so no colour runs on into the next line.
    line += sgr(0) + "\n";
    return line;
}

void TerminalWriter::write(const LogRecord& record) {
    const std::string line = format_line(record);
    // One call, so that lines of concurrent callers never interleave.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void TerminalWriter::flush() { std::fflush(stdout); }

}  // namespace logging
