// What the benchmarks on the real texts share: reading them, a large manuscript made of the
// ones the strict parse accepts, and the bare Shift_JIS decode every figure is set against.
#pragma once
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "importer/formats/aozora/document.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace corpus_bench {

// A folder of this run under the system temp folder, removed with its content at the end.
struct ScratchFolder {
    std::filesystem::path path;

    explicit ScratchFolder(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The texts the strict parse accepts, as their original bytes (Shift_JIS, CRLF), in the order
// given, repeated until there are at least `size` bytes.
inline std::string strict_texts_repeated(const std::vector<std::filesystem::path>& files, std::size_t size) {
    std::string strict;
    for (const auto& path : files) {
        auto bytes = read_bytes(path);
        auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
        if (importer::formats::aozora::parser::parse_to_document(text)) strict += bytes;
    }
    if (strict.empty()) throw std::runtime_error("none of the texts parses strictly");
    std::string out;
    while (out.size() < size) out += strict;
    return out;
}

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

// Runs `step` once per iteration and reports its time per iteration over the bare decode's
// (counter "x_decode").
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

}  // namespace corpus_bench
