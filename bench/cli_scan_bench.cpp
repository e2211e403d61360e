// `scan` of a large manuscript (the corpus texts repeated to about 8 MB of Shift_JIS, CRLF),
// against a bare Shift_JIS decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "cli/scan.hpp"
#include "text/encoding/encoding.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Manuscript {
    fs::path dir;
    fs::path file;
    std::string bytes;

    Manuscript() : dir(fs::temp_directory_path() / ("ostrel-cli-scan-bench-" + std::to_string(::getpid()))) {
        std::string corpus;
        for (const auto& entry : fs::directory_iterator(OSTREL_CORPUS_DIR)) {
            if (entry.path().extension() == ".txt") corpus += read_bytes(entry.path());
        }
        if (corpus.empty()) throw std::runtime_error("no corpus texts in " OSTREL_CORPUS_DIR);
        while (bytes.size() < 8'000'000) bytes += corpus;
        fs::create_directories(dir);
        file = dir / "manuscript.txt";
        std::ofstream(file, std::ios::binary) << bytes;
    }
    ~Manuscript() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Manuscript& manuscript() {
    static const Manuscript once;
    return once;
}

// Seconds of one bare decode of the bytes (best of five).
double decode_seconds(const std::string& bytes) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text::encoding::decode_shift_jis(bytes));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

template <class Step>
void against_decode(benchmark::State& state, Step step) {
    const auto& bytes = manuscript().bytes;
    const double decode = decode_seconds(bytes);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) step();
    const double per_iteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.counters["x_decode"] = per_iteration / decode;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeLarge(benchmark::State& state) {
    against_decode(state, [] { benchmark::DoNotOptimize(text::encoding::decode_shift_jis(manuscript().bytes)); });
}

// The whole run as the subcommand does it: read, decode, split, tokenize, match the leftovers.
void BM_ScanLarge(benchmark::State& state) {
    const auto file = manuscript().file.string();
    against_decode(state, [&] {
        auto scanned = cli::scan::run(file, false, false, std::nullopt);
        if (!scanned) throw std::runtime_error(scanned.error());
        benchmark::DoNotOptimize(scanned);
    });
}

}  // namespace

BENCHMARK(BM_DecodeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLarge)->Unit(benchmark::kMillisecond);
