// The yardstick of the text benchmarks: a step's time per iteration over a bare Shift_JIS
// decode of the same bytes, measured in the same run (counter "x_decode"), so the figure
// holds from one machine to the next.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "text/encoding/encoding.hpp"

namespace bench_support {

// Seconds of one bare decode of the bytes (best of five).
inline double decode_seconds(const std::string& bytes) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text::encoding::decode_shift_jis(bytes));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs `step` once per iteration and reports its time per iteration over the bare decode's.
template <class Step>
void against_decode(benchmark::State& state, const std::string& bytes, Step step) {
    const double decode = decode_seconds(bytes);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) step();
    const double per_iteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.counters["x_decode"] = per_iteration / decode;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace bench_support
