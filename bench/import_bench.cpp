// Text import on the real corpus: analysis (decode, normalise, summarise) and a full import into a
// temporary project, each against a bare Shift_JIS decode of the same bytes in the same run
// (counter "x_decode"), with the steps in between measured alone to show where the time goes.
// The full import's peak memory is measured too (Linux: /proc/self/status).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "against_decode.hpp"
#include "importer/formats/aozora/document.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "importer/import_file.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

namespace fs = std::filesystem;

const char* const CORPUS[] = {
    "ahen",       "bugyoto_ninsogaku", "chukiichiran_kinyurei", "gimin_jinbee", "haguruma",   "jashumon", "kappa",
    "kumono_ito", "rashomon",          "shujuno_kotoba",        "toshishun",    "yabuno_naka"};

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bench's files: the twelve texts as they are, and the strict-parsable ones (original
// Shift_JIS bytes, CRLF) repeated to about 10 MB in one file.
struct Inputs {
    fs::path dir;
    std::vector<fs::path> corpus;
    std::string corpus_bytes;
    fs::path large;
    std::string large_bytes;

    Inputs() : dir(fs::temp_directory_path() / ("ostrel-import-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        std::string strict;
        for (const char* name : CORPUS) {
            fs::path path = fs::path(OSTREL_CORPUS_DIR) / (std::string(name) + ".txt");
            auto bytes = read_bytes(path);
            corpus.push_back(path);
            corpus_bytes += bytes;
            auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
            if (importer::formats::aozora::parser::parse_to_document(text)) strict += bytes;
        }
        while (large_bytes.size() < 10'000'000) large_bytes += strict;
        large = dir / "large.txt";
        std::ofstream(large, std::ios::binary) << large_bytes;
    }
    ~Inputs() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Inputs& inputs() {
    static const Inputs once;
    return once;
}

using bench_support::against_decode;

void BM_DecodeCorpus(benchmark::State& state) {
    against_decode(state, inputs().corpus_bytes,
                   [] { benchmark::DoNotOptimize(text::encoding::decode_shift_jis(inputs().corpus_bytes)); });
}

void BM_AnalyzeCorpus(benchmark::State& state) {
    against_decode(state, inputs().corpus_bytes, [] {
        for (const auto& path : inputs().corpus) benchmark::DoNotOptimize(importer::analyze_import_file(path, {}));
    });
}

// As the import does it: line ends normalised in the decoded text itself.
void BM_DecodeAndNormaliseLarge(benchmark::State& state) {
    against_decode(state, inputs().large_bytes, [] {
        auto text = text::encoding::decode_shift_jis(inputs().large_bytes);
        text::newline::normalize_newline_code_in_place(text);
        benchmark::DoNotOptimize(text);
    });
}

void BM_ParseLarge(benchmark::State& state) {
    const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(inputs().large_bytes));
    against_decode(state, inputs().large_bytes,
                   [&] { benchmark::DoNotOptimize(importer::formats::aozora::parser::parse_to_document(text)); });
}

// The analysis' share of the parse: the same lines tokenized and placed, nothing built.
void BM_SummarizeLarge(benchmark::State& state) {
    const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(inputs().large_bytes));
    against_decode(state, inputs().large_bytes,
                   [&] { benchmark::DoNotOptimize(importer::formats::aozora::parser::summarize_document(text)); });
}

void BM_TokenizeLarge(benchmark::State& state) {
    const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(inputs().large_bytes));
    against_decode(state, inputs().large_bytes, [&] {
        for (auto line : text::newline::split_lines(text)) {
            benchmark::DoNotOptimize(importer::formats::aozora::tokenizer::tokenize_line(line));
        }
    });
}

void BM_AnalyzeLarge(benchmark::State& state) {
    against_decode(state, inputs().large_bytes, [] {
        auto analysis = importer::analyze_import_file(inputs().large, {});
        if (!analysis) throw std::runtime_error(analysis.error());
        benchmark::DoNotOptimize(analysis);
    });
}

// Resident kilobytes of this process from /proc/self/status: "VmRSS" now, "VmHWM" the peak.
long status_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    throw std::runtime_error("no " + std::string(field) + " in /proc/self/status");
}

// The import's peak memory beyond what was resident before it: free memory is given back and
// the peak mark reset first, so only the import's own growth counts.
long import_growth_bytes(const fs::path& project) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS");
    auto imported = importer::import_file(project, inputs().large, false, {});
    if (!imported) throw std::runtime_error(imported.error());
    return (status_kb("VmHWM") - before) * 1024L;
}

// Each iteration adds one bind with its nodes and assets to the same temporary project. The
// counter "peak_x_file" is one more import's peak memory growth over the file's size.
void BM_ImportLarge(benchmark::State& state) {
    const auto project = inputs().dir / "project";
    fs::create_directories(project);
    against_decode(state, inputs().large_bytes, [&] {
        auto imported = importer::import_file(project, inputs().large, false, {});
        if (!imported) throw std::runtime_error(imported.error());
        benchmark::DoNotOptimize(imported);
    });
    const long growth = import_growth_bytes(project);
    state.counters["peak_mb"] = static_cast<double>(growth) / 1e6;
    state.counters["peak_x_file"] = static_cast<double>(growth) / static_cast<double>(inputs().large_bytes.size());
}

}  // namespace

BENCHMARK(BM_DecodeCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndNormaliseLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummarizeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
