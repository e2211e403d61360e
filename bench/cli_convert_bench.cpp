// `convert` of a large manuscript (the corpus texts the strict parse accepts, repeated to about
// 8 MB of Shift_JIS with CRLF) to Aozora-style text and to RTF, each against a bare Shift_JIS
// decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "against_decode.hpp"
#include "cli/convert.hpp"
#include "importer/formats/aozora/document.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

namespace fs = std::filesystem;

// A text the strict parse refuses would fail every run, so only the accepted ones are taken.
std::string strictly_parsed_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
    return importer::formats::aozora::parser::parse_to_document(text) ? bytes : std::string();
}

struct Manuscript {
    fs::path dir = fs::temp_directory_path() / ("ostrel-cli-convert-bench-" + std::to_string(::getpid()));
    fs::path file = dir / "manuscript.txt";
    std::string bytes;

    Manuscript() {
        std::string corpus;
        for (const auto& entry : fs::directory_iterator(OSTREL_CORPUS_DIR)) {
            if (entry.path().extension() == ".txt") corpus += strictly_parsed_bytes(entry.path());
        }
        if (corpus.empty()) throw std::runtime_error("no strictly parsed corpus texts in " OSTREL_CORPUS_DIR);
        while (bytes.size() < 8'000'000) bytes += corpus;
        fs::create_directories(dir);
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

// The whole run as the subcommand does it: read, decode, parse, flatten, export, write.
void convert_to(benchmark::State& state, const std::string& to, const std::string& output_name) {
    const std::string input = manuscript().file.string();
    const std::string output = (manuscript().dir / output_name).string();
    bench_support::against_decode(state, manuscript().bytes, [&] {
        auto converted = cli::convert::run(input, output, "aozora", to, false, std::nullopt);
        if (!converted) throw std::runtime_error(converted.error());
        benchmark::DoNotOptimize(converted);
    });
}

void BM_ConvertToAozora(benchmark::State& state) { convert_to(state, "aozora", "out.txt"); }
void BM_ConvertToRtf(benchmark::State& state) { convert_to(state, "rtf", "out.rtf"); }

}  // namespace

BENCHMARK(BM_ConvertToAozora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToRtf)->Unit(benchmark::kMillisecond);
