// The writing-rhythm key path and reset. push_event runs with no application handle, so status
// events are built and dropped; its cost is also given as a ratio to an empty loop over the
// same timestamps, measured in the same run ("vs_empty_loop").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "writing_rhythm/manager.hpp"

namespace {

using writing_rhythm::WritingRhythmManager;

// A writer's keys: bursts of 120 to 300 ms apart, a pause of 1 to 8 s every 20 to 60 keys,
// now and then a key repeat under 50 ms.
std::vector<std::int64_t> key_times(std::size_t count) {
    std::mt19937_64 random(42);
    std::vector<std::int64_t> out;
    out.reserve(count);
    std::int64_t t = 1'765'000'000'000;
    std::size_t until_pause = 30;
    while (out.size() < count) {
        if (--until_pause == 0) {
            t += 1000 + static_cast<std::int64_t>(random() % 7000);
            until_pause = 20 + random() % 40;
        } else if (random() % 25 == 0) {
            t += 20;
        } else {
            t += 120 + static_cast<std::int64_t>(random() % 180);
        }
        out.push_back(t);
    }
    return out;
}

double empty_loop_seconds(const std::vector<std::int64_t>& times) {
    const auto start = std::chrono::steady_clock::now();
    for (auto t : times) {
        auto ms = static_cast<std::uint64_t>(t);
        benchmark::DoNotOptimize(ms);
        benchmark::DoNotOptimize(t);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PushEvent(benchmark::State& state) {
    const auto times = key_times(static_cast<std::size_t>(state.range(0)));
    double pushed_seconds = 0.0, empty_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_shared<WritingRhythmManager>();
        empty_seconds += empty_loop_seconds(times);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (auto t : times) (void)manager->push_event("bench-project", static_cast<std::uint64_t>(t), t);
        pushed_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        (void)manager->on_shutdown();  // the minute saves only warn: no database
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
    state.counters["vs_empty_loop"] = pushed_seconds / std::max(empty_seconds, 1e-12);
}
BENCHMARK(BM_PushEvent)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Reset(benchmark::State& state) {
    auto manager = std::make_shared<WritingRhythmManager>();
    for (auto _ : state) manager->reset();
}
BENCHMARK(BM_Reset)->Unit(benchmark::kMicrosecond);

}  // namespace
