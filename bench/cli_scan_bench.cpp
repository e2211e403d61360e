// `scan` of a large manuscript (the corpus texts repeated to about 8 MB of Shift_JIS, CRLF),
// against a bare Shift_JIS decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "against_decode.hpp"
#include "cli/scan.hpp"
#include "large_manuscript.hpp"
#include "text/encoding/encoding.hpp"

namespace {

const bench_support::LargeManuscript& manuscript() {
    static const bench_support::LargeManuscript once("ostrel-cli-scan-bench", [](const std::string&) { return true; });
    return once;
}

using bench_support::against_decode;

void BM_DecodeLarge(benchmark::State& state) {
    against_decode(state, manuscript().bytes(),
                   [] { benchmark::DoNotOptimize(text::encoding::decode_shift_jis(manuscript().bytes())); });
}

// The whole run as the subcommand does it: read, decode, split, tokenize, match the leftovers.
void BM_ScanLarge(benchmark::State& state) {
    const auto file = manuscript().file().string();
    against_decode(state, manuscript().bytes(), [&] {
        auto scanned = cli::scan::run(file, false, false, std::nullopt);
        if (!scanned) throw std::runtime_error(scanned.error());
        benchmark::DoNotOptimize(scanned);
    });
}

}  // namespace

BENCHMARK(BM_DecodeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLarge)->Unit(benchmark::kMillisecond);
