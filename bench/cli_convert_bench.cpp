// The convert subcommand's run on a large real manuscript (the strictly parsed corpus texts,
// Shift_JIS with CRLF, repeated to about 8 MB): Aozora-style to Aozora-style and to RTF, each
// against a bare Shift_JIS decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/convert.hpp"
#include "corpus_bench_support.hpp"

namespace {

namespace fs = std::filesystem;

struct Manuscript {
    corpus_bench::ScratchFolder dir{"ostrel-convert-bench"};
    fs::path file = dir.path / "manuscript.txt";
    std::string bytes;

    Manuscript() {
        std::vector<fs::path> texts;
        for (const auto& entry : fs::directory_iterator(OSTREL_CORPUS_DIR)) {
            if (entry.path().extension() == ".txt") texts.push_back(entry.path());
        }
        std::sort(texts.begin(), texts.end());
        bytes = corpus_bench::strict_texts_repeated(texts, 8'000'000);
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

const Manuscript& manuscript() {
    static const Manuscript once;
    return once;
}

void convert_to(benchmark::State& state, const std::string& to, const std::string& output_name) {
    const auto& input = manuscript();
    const std::string output = (input.dir.path / output_name).string();
    corpus_bench::against_decode(state, input.bytes, [&] {
        auto converted = cli::convert::run(input.file.string(), output, "aozora", to, false, std::nullopt);
        if (!converted) throw std::runtime_error(converted.error());
        benchmark::DoNotOptimize(converted);
    });
    state.counters["MB"] = static_cast<double>(input.bytes.size()) / 1e6;
}

void BM_ConvertAozoraToAozora(benchmark::State& state) { convert_to(state, "aozora", "out.txt"); }
void BM_ConvertAozoraToRtf(benchmark::State& state) { convert_to(state, "rtf", "out.rtf"); }

}  // namespace

BENCHMARK(BM_ConvertAozoraToAozora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAozoraToRtf)->Unit(benchmark::kMillisecond);
