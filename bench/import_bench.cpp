// Text import on the real corpus: analysis (decode, normalise, summarise) and a full import into a
// temporary project, each against a bare Shift_JIS decode of the same bytes in the same run
// (counter "x_decode"), with the steps in between measured alone to show where the time goes.
// The full import's peak memory is measured too (Linux: /proc/self/status), also for texts
// shaped unlike the corpus: one section without headings, one line, a range started near the
// top that never ends, an indentation block so started, and one long table and one long
// alignment.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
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

// The lines of a text that hold none of the pieces.
std::string lines_without(std::string_view text, std::initializer_list<std::string_view> pieces,
                          std::string_view line_end) {
    std::string out;
    for (auto line : text::newline::split_lines(text)) {
        if (std::none_of(pieces.begin(), pieces.end(), [&](auto piece) { return line.find(piece) != line.npos; }))
            out.append(line).append(line_end);
    }
    return out;
}

// A file of the bench: its path and its bytes.
struct BenchFile {
    fs::path path;
    std::string bytes;

    BenchFile(fs::path at, std::string content) : path(std::move(at)), bytes(std::move(content)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

// A bench text in the corpus's encoding.
std::string shift_jis(const std::string& text) {
    auto bytes = text::encoding::encode_shift_jis(text);
    if (!bytes) throw std::runtime_error("a bench text has no Shift_JIS form");
    return std::move(*bytes);
}

// The bench's files: the twelve texts as they are, and the strict-parsable ones (original
// Shift_JIS bytes, CRLF) repeated to about 10 MB in one file; from that one, the same lines
// without their headings (one section), the lines without block annotations run together
// (one line, one paragraph), the whole with an emphasis started after its first line, the
// lines without indentations with an indentation block started after the first, and the lines
// without tables (alignments) in one table (right alignment) from the second line to the last.
struct Inputs {
    fs::path dir;
    std::vector<fs::path> corpus;
    std::string corpus_bytes;
    fs::path large;
    std::string large_bytes;
    std::optional<BenchFile> one_section;
    std::optional<BenchFile> one_line;
    std::optional<BenchFile> unmatched_start;
    std::optional<BenchFile> unclosed_block;
    std::optional<BenchFile> one_table;
    std::optional<BenchFile> one_alignment;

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

        const auto text = text::newline::normalize_newline_code(text::encoding::decode_shift_jis(large_bytes));
        one_section.emplace(dir / "one_section.txt", shift_jis(lines_without(text, {"見出し］"}, "\r\n")));
        one_line.emplace(dir / "one_line.txt",
                         shift_jis(lines_without(text,
                                                 {"字下げ", "地付き", "中寄せ", "表組み", "罫囲み", "割り注", "見出し",
                                                  "改ページ", "改丁", "区切り線", "ここから", "ここで"},
                                                 "")));
        const auto first_line = text.find('\n') + 1;
        unmatched_start.emplace(dir / "unmatched_start.txt",
                                shift_jis(text.substr(0, first_line) + "［＃ここから傍点］" + text.substr(first_line)));
        unclosed_block.emplace(dir / "unclosed_block.txt",
                               shift_jis(text.substr(0, first_line) + "［＃ここから２字下げ］\r\n" +
                                         lines_without(text.substr(first_line), {"字下げ"}, "\r\n")));
        auto in_one_block = [&](std::string_view start, std::initializer_list<std::string_view> kind,
                                std::string_view end) {
            return shift_jis(text.substr(0, first_line) + std::string(start) + "\r\n" +
                             lines_without(text.substr(first_line), kind, "\r\n") + std::string(end) + "\r\n");
        };
        one_table.emplace(dir / "one_table.txt",
                          in_one_block("［＃ここから表組み］", {"表組み"}, "［＃ここで表組み終わり］"));
        one_alignment.emplace(dir / "one_alignment.txt",
                              in_one_block("［＃ここから地付き］", {"地付き", "中寄せ"}, "［＃ここで地付き終わり］"));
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
long import_growth_bytes(const fs::path& project, const fs::path& file) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS");
    auto imported = importer::import_file(project, file, false, {});
    if (!imported) throw std::runtime_error(imported.error());
    return (status_kb("VmHWM") - before) * 1024L;
}

// Each iteration adds one bind with its nodes and assets to a temporary project of the file's
// own. The counter "peak_x_file" is one more import's peak memory growth over the file's size.
void import_file(benchmark::State& state, const fs::path& file, const std::string& bytes) {
    const auto project = inputs().dir / ("project-" + file.stem().string());
    fs::create_directories(project);
    against_decode(state, bytes, [&] {
        auto imported = importer::import_file(project, file, false, {});
        if (!imported) throw std::runtime_error(imported.error());
        benchmark::DoNotOptimize(imported);
    });
    const long growth = import_growth_bytes(project, file);
    state.counters["peak_mb"] = static_cast<double>(growth) / 1e6;
    state.counters["peak_x_file"] = static_cast<double>(growth) / static_cast<double>(bytes.size());
}

void BM_ImportLarge(benchmark::State& state) { import_file(state, inputs().large, inputs().large_bytes); }

void BM_ImportOneSection(benchmark::State& state) {
    import_file(state, inputs().one_section->path, inputs().one_section->bytes);
}

void BM_ImportOneLine(benchmark::State& state) {
    import_file(state, inputs().one_line->path, inputs().one_line->bytes);
}

void BM_ImportUnmatchedStart(benchmark::State& state) {
    import_file(state, inputs().unmatched_start->path, inputs().unmatched_start->bytes);
}

void BM_ImportUnclosedBlock(benchmark::State& state) {
    import_file(state, inputs().unclosed_block->path, inputs().unclosed_block->bytes);
}

void BM_ImportOneTable(benchmark::State& state) {
    import_file(state, inputs().one_table->path, inputs().one_table->bytes);
}

void BM_ImportOneAlignment(benchmark::State& state) {
    import_file(state, inputs().one_alignment->path, inputs().one_alignment->bytes);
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
BENCHMARK(BM_ImportOneSection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOneLine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportUnmatchedStart)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportUnclosedBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOneTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOneAlignment)->Unit(benchmark::kMillisecond)->Iterations(3);
