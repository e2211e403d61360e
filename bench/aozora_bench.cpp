// The Aozora-style import's hot paths: the tokenizer on long lines (must stay linear in
// the line's length) and the whole document assembly on the real corpus.
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "importer/formats/aozora/document.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

// Twenty characters holding one ruby.
constexpr std::string_view kUnit = "そして彼らは東京《とうきょう》へ行った。";

std::string units(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += kUnit;
    return out;
}

// One 10,000-character line with 500 rubies against the same text as ten 1,000-character
// lines: the ratio of the two times shows whether long lines cost more than their length.
void BM_TokenizeOneLongLine(benchmark::State& state) {
    const auto line = units(500);
    for (auto _ : state) benchmark::DoNotOptimize(importer::formats::aozora::tokenizer::tokenize_line(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_TokenizeOneLongLine);

void BM_TokenizeTenShortLines(benchmark::State& state) {
    const auto line = units(50);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            benchmark::DoNotOptimize(importer::formats::aozora::tokenizer::tokenize_line(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size() * 10));
}
BENCHMARK(BM_TokenizeTenShortLines);

// Openings that never close, repeated: the time per byte must not grow with the line. Shapes:
// note, gaiji, bars before one ruby opener, wiki ruby, base runs before one distant closer.
void BM_TokenizeUnclosedOpenings(benchmark::State& state) {
    constexpr std::array<std::string_view, 5> kOpenings = {"［＃", "※［＃", "｜a", "[[rb:", "漢（"};
    std::string line;
    for (std::int64_t i = 0; i < state.range(1); ++i) line += kOpenings[static_cast<std::size_t>(state.range(0))];
    if (state.range(0) == 2) line += "《";
    if (state.range(0) == 4) line += "）";
    for (auto _ : state) benchmark::DoNotOptimize(importer::formats::aozora::tokenizer::tokenize_line(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_TokenizeUnclosedOpenings)->ArgsProduct({{0, 1, 2, 3, 4}, {10000, 40000}})->Unit(benchmark::kMillisecond);

// One line of forward references that do not wrap the text before them, or of empty rubies the
// strict check removes: the parse's time per byte must not grow with the line either.
void BM_ParseOneLineOfRepeats(benchmark::State& state) {
    constexpr std::array<std::string_view, 2> kRepeats = {"い［＃「あ」に傍点］", "《》"};
    std::string text;
    for (std::int64_t i = 0; i < state.range(1); ++i) text += kRepeats[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(importer::formats::aozora::parser::parse_to_document(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOneLineOfRepeats)->ArgsProduct({{0, 1}, {10000, 40000}})->Unit(benchmark::kMillisecond);

// Until the import's own decoder exists.
// The corpus files the strict parse accepts, repeated to about 10 MB.
std::string strict_corpus() {
    std::string one_round;
    for (auto name : {"ahen", "bugyoto_ninsogaku", "chukiichiran_kinyurei", "gimin_jinbee", "haguruma", "jashumon",
                      "kappa", "kumono_ito", "rashomon", "shujuno_kotoba", "toshishun", "yabuno_naka"}) {
        std::ifstream in(std::string(OSTREL_CORPUS_DIR) + "/" + name + ".txt", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(bytes));
        if (importer::formats::aozora::parser::parse_to_document(text)) one_round += text;
    }
    if (one_round.empty()) throw std::runtime_error("no corpus file passes the strict parse");
    std::string out;
    while (out.size() < 10'000'000) out += one_round;
    return out;
}

void BM_ParseToDocumentCorpus(benchmark::State& state) {
    const auto text = strict_corpus();
    for (auto _ : state) {
        auto document = importer::formats::aozora::parser::parse_to_document(text);
        if (!document) state.SkipWithError(document.error().c_str());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseToDocumentCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
