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
#include "importer/formats/aozora/parser.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

// Twenty characters holding one ruby.
constexpr std::string_view UNIT = "そして彼らは東京《とうきょう》へ行った。";

std::string units(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += UNIT;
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

// One line of one notation repeated, with a little plain text after each: the time per byte
// must be the same at 0.5, 1 and 2 MB for every ruby pattern, bar, annotation opener and
// forward reference, for openings that never close (the tail, when there is one, closes them
// all at the line's end), for rubies whose every start an annotation overtakes, and for one
// ruby over a run of gaiji annotations.
constexpr std::string_view FILLER = "ああああああああああ";
struct Repeat {
    std::string_view name;
    std::string_view unit;
    std::string_view tail = {};
    std::string_view filler = FILLER;
};
constexpr std::array<Repeat, 35> REPEATS = {{
    {"bar_angle", "｜漢字《かんじ》"},
    {"run_angle", "漢字《かんじ》"},
    {"bar_paren_full", "｜漢字（かんじ）"},
    {"bar_paren_half", "|漢字(かんじ)"},
    {"run_paren_full", "漢字（かんじ）"},
    {"run_paren_half", "漢字(かんじ)"},
    {"hash", "#漢字__かんじ__#"},
    {"rb", "[[rb:漢字 > かんじ]]"},
    {"ruby_tag", "[ruby:漢字/かんじ]"},
    {"bar_bracket_full", "｜漢字［かんじ］"},
    {"bar_bracket_half", "|漢字[かんじ]"},
    {"run_bracket_full", "漢字［かんじ］"},
    {"run_bracket_half", "漢字[かんじ]"},
    {"r_tag", "[r:漢字/かんじ]"},
    {"slash_paren", "(漢字/かんじ)"},
    {"html", "<ruby>漢字<rt>かんじ</rt></ruby>"},
    {"bars", "｜漢字|かな│カナ"},
    {"note_opener", "［＃"},
    {"gaiji_opener", "※［＃"},
    {"gaiji_ruby", "※［＃「口＋世」、第3水準1-15-8］《よ》"},
    {"forward_reference", "い［＃「あ」に傍点］"},
    {"empty_markup", "《》［＃］"},
    {"bars_one_opener", "｜a", "《"},
    {"wiki_opener", "[[rb:"},
    {"runs_one_closer", "漢（", "）"},
    {"slash_opener", "(a", "/"},
    {"overtaken_bar_angle", "［＃x｜］", "《y》"},
    {"overtaken_bar_paren_full", "［＃x｜］", "（よみ）"},
    {"overtaken_bar_paren_half", "［＃x|］", "(yomi)"},
    {"overtaken_rb", "［＃x[[rb:］", ">y]]"},
    {"overtaken_ruby_tag", "［＃x[ruby:］", "/y]"},
    {"overtaken_r_tag", "［＃x[r:］", "/y]"},
    {"overtaken_slash_paren", "［＃x(］", "/y)"},
    {"overtaken_by_gaiji", "※［＃x｜］", "《y》"},
    {"gaiji_run", "※［＃x］", "《y》", ""},
}};

std::string repeated_line(const Repeat& repeat, std::size_t bytes) {
    std::string line;
    line.reserve(bytes + 64);
    while (line.size() < bytes) {
        line += repeat.unit;
        line += repeat.filler;
    }
    line += repeat.tail;
    return line;
}

// The tokenizer alone and the whole lenient parse over the same lines.
template <class Step>
void long_line(benchmark::State& state, Step step) {
    const auto& repeat = REPEATS[static_cast<std::size_t>(state.range(0))];
    const auto line = repeated_line(repeat, static_cast<std::size_t>(state.range(1)) * 512 * 1024);
    state.SetLabel(std::string(repeat.name));
    for (auto _ : state) benchmark::DoNotOptimize(step(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(line.size()) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TokenizeLongLine(benchmark::State& state) {
    long_line(state, [](const std::string& line) { return importer::formats::aozora::tokenizer::tokenize_line(line); });
}

void BM_ParseLongLine(benchmark::State& state) {
    long_line(state,
              [](const std::string& line) { return importer::formats::aozora::parser::parse_node(line, false); });
}

void long_line_sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgsProduct({benchmark::CreateDenseRange(0, REPEATS.size() - 1, 1), {1, 2, 4}})
        ->ArgNames({"notation", "half_mb"})
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_TokenizeLongLine)->Apply(long_line_sizes);
BENCHMARK(BM_ParseLongLine)->Apply(long_line_sizes);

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
