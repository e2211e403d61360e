// The cost a caller pays per log line: the log system writes synchronously.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "logging/file_writer.hpp"
#include "logging/terminal_control_filter.hpp"

namespace {

// Measures two costs of a log line: stripping terminal control sequences from a coloured line with
// Japanese text, and writing a finished record to a file. Both inputs are built before the loops,
// so the record's time text costs nothing in the measurement.
void BM_StripTerminalControl(benchmark::State& state) {
    const std::string line =
        "[2026-12-15 09:30:00.123] [CORE] [INF133] \x1b[33m原稿を保存しました\x1b[0m node 0192f1c4 in 12 ms\n";
    for (auto _ : state) benchmark::DoNotOptimize(logging::strip_terminal_control(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_StripTerminalControl);

// One coded record into a real file, flushed as the application configures it.
void BM_FileWriterRecord(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("ostrel-log-bench-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so the writer starts without
    // old files.
    std::filesystem::remove_all(dir);
    auto writer =
        logging::FileWriter::create(logging::application_log_config(dir), std::make_shared<logging::RealClock>());
    if (!writer) {
        state.SkipWithError(writer.error().c_str());
        return;
    }
    const logging::LogRecord record{"2026-12-15 09:30:00.123", "Project saved: 3 nodes, 2 assets",
                                    logging::CodedKind{"AppSystemStatus", 133}, false, logging::LogLevel::Info};
    for (auto _ : state) (*writer)->write(record);
    // Lets go of the writer before its folder is deleted.
    writer->reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FileWriterRecord);

}  // namespace
