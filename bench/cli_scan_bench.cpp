// `scan` of a large manuscript (the corpus texts repeated to about 8 MB of Shift_JIS, CRLF),
// against a bare Shift_JIS decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "against_decode.hpp"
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

using bench_support::against_decode;

void BM_DecodeLarge(benchmark::State& state) {
    against_decode(state, manuscript().bytes,
                   [] { benchmark::DoNotOptimize(text::encoding::decode_shift_jis(manuscript().bytes)); });
}

// The whole run as the subcommand does it: read, decode, split, tokenize, match the leftovers.
void BM_ScanLarge(benchmark::State& state) {
    const auto file = manuscript().file.string();
    against_decode(state, manuscript().bytes, [&] {
        auto scanned = cli::scan::run(file, false, false, std::nullopt);
        if (!scanned) throw std::runtime_error(scanned.error());
        benchmark::DoNotOptimize(scanned);
    });
}

}  // namespace

BENCHMARK(BM_DecodeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLarge)->Unit(benchmark::kMillisecond);
