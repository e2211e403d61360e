// `convert` of a large manuscript (the corpus texts the strict parse accepts, repeated to about
// 8 MB of Shift_JIS with CRLF) to Aozora-style text and to RTF, each against a bare Shift_JIS
// decode of the same bytes in the same run (counter "x_decode").
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "against_decode.hpp"
#include "cli/convert.hpp"
#include "importer/formats/aozora/document.hpp"
#include "large_manuscript.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

// A text the strict parse refuses would fail every run, so only the accepted ones are taken.
bool strictly_parsed(const std::string& bytes) {
    const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
    return importer::formats::aozora::parser::parse_to_document(text).has_value();
}

const bench_support::LargeManuscript& manuscript() {
    static const bench_support::LargeManuscript once("ostrel-cli-convert-bench", strictly_parsed);
    return once;
}

// The whole run as the subcommand does it: read, decode, parse, flatten, export, write.
void convert_to(benchmark::State& state, const std::string& to, const std::string& output_name) {
    const std::string input = manuscript().file().string();
    const std::string output = (manuscript().dir() / output_name).string();
    bench_support::against_decode(state, manuscript().bytes(), [&] {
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
