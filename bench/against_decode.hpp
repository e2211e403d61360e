// The yardstick of the text benchmarks: a step's time over a bare Shift_JIS decode of the same
// bytes, measured in the same run (counter "x_decode"), so the figure holds from one machine to
// the next.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "text/encoding/encoding.hpp"

namespace bench_support {

// Seconds of one bare decode of the bytes (best of three).
inline double decode_seconds(const std::string& bytes) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text::encoding::decode_shift_jis(bytes));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs `step` once per iteration and reports the median, over the iterations, of its time over
// the bare decode's timed just before it (outside the iteration's time). On a shared machine
// the same decode takes half as long again from one moment to the next: timed once for the
// whole run, one lucky or unlucky decode moves every figure by as much. The median also keeps
// the first iteration, which pays for the memory the process takes first, from counting more
// than any other.
template <class Step>
void against_decode(benchmark::State& state, const std::string& bytes, Step step) {
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const double decode = decode_seconds(bytes);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        step();
        ratios.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / decode);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t half = ratios.size() / 2;
    state.counters["x_decode"] = ratios.size() % 2 != 0 ? ratios[half] : (ratios[half - 1] + ratios[half]) / 2;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace bench_support
