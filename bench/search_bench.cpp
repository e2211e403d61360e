// The project search over a generated project of 10,000 nodes (about 53 MB of node files,
// written as the application writes them: pretty JSON of the stored element form), for Latin,
// Japanese and mixed queries with a few hits and with none; and over one of 600 long chapters
// (about 50 MB, as an imported novel gives), for a name in every chapter, a word in a few and
// one in none. Each is also given as a ratio to
// `cat` of the node files and to `grep -rF` of the query (where they are there), both measured
// in the same run, and to a plain read of the same files; the command through the dispatcher
// is given as a ratio to `cat` of the node files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/setup.hpp"
#include "app_fsm/active_state.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "project_files/read_text_file.hpp"
#include "search/search.hpp"
#include "shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;

namespace {

struct Shape {
    int nodes;
    int paragraphs;
    int chars_per_paragraph;  // 3 bytes each, with the Latin words
    int rare_every;           // the nodes holding the rare words
    int name_every;           // the paragraphs holding the name, 0 for none
};
// About 5.3 KB per node file.
constexpr Shape SHORT_NODES{
    .nodes = 10000, .paragraphs = 8, .chars_per_paragraph = 88, .rare_every = 2000, .name_every = 0};
// About 85 KB per node file.
constexpr Shape CHAPTERS{
    .nodes = 600, .paragraphs = 120, .chars_per_paragraph = 100, .rare_every = 120, .name_every = 16};
constexpr const char* RARE_WORD = "猫又";
constexpr const char* NAME = "田中";
constexpr const char* ONE_KANA = "の";
constexpr const char* ABSENT_WORD = "麒麟";
constexpr const char* LATIN_WORD = "Tanaka";
constexpr const char* ABSENT_LATIN_WORD = "Watson";
constexpr const char* MIXED_WORD = "Tanaka氏";
constexpr const char* ABSENT_MIXED_WORD = "Smith氏";

// Characters the text is drawn from; no query's characters are among them.
const char* const POOL[] = {"の", "に", "は", "を", "た", "が", "で", "て", "と", "し", "れ", "さ", "あ", "る", "い",
                            "う", "か", "く", "こ", "そ", "な", "も", "ま", "よ", "人", "日", "時", "私", "彼", "女",
                            "男", "見", "言", "思", "手", "目", "心", "事", "家", "道", "、", "。", "「", "」"};
// Latin words among the Japanese, sharing letters with the Latin queries.
const char* const LATIN[] = {"Tokyo", "taxi", "piano", "Smith", "radio", "Kana", "OK", "Paris", "Nakano", "Watt"};

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

json::Value text_node(const std::string& text) { return {{"type", "text"}, {"data", text}}; }

// A paragraph in the stored element form: its text in a run or two, a ruby now and then.
json::Value paragraph(int index, json::Value runs) {
    return {
        {"attributes",
         {{"id", "0190f5a0-0000-7000-8000-" + std::to_string(100000000000 + index)}, {"extra", json::Value::object()}}},
        {"node", {{"type", "paragraph"}, {"data", std::move(runs)}}}};
}

struct Project {
    fs::path root;
    std::uintmax_t node_bytes = 0;

    explicit Project(const Shape& shape) {
        std::string pattern = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "nodes");
        fs::create_directories(root / "AssetMetadata");
        std::uint64_t seed = 88172645463325252ull;
        auto next = [&] {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        for (int i = 0; i < shape.nodes; ++i) {
            const std::string id = "node-" + std::to_string(i);
            json::Value blocks = json::Value::array();
            for (int p = 0; p < shape.paragraphs; ++p) {
                std::string text;
                for (int c = 0; c < shape.chars_per_paragraph; ++c) {
                    text += POOL[next() % std::size(POOL)];
                    if (next() % 40 == 0) text += LATIN[next() % std::size(LATIN)];
                }
                if (i % shape.rare_every == 7 && p == 2) text.insert(30, RARE_WORD);
                if (i % shape.rare_every == 11 && p == 5) text.insert(60, MIXED_WORD);
                if (shape.name_every > 0 && p % shape.name_every == 3) text.insert(0, NAME);
                json::Value runs = json::Value::array({text_node(text)});
                if (p % 4 == 1)
                    runs.push_back({{"type", "ruby"},
                                    {"data", {{"base", json::Value::array({text_node("漢字")})}, {"text", "かんじ"}}}});
                blocks.push_back(paragraph(p, std::move(runs)));
            }
            const json::Value node = {
                {"id", id}, {"format_version", 1}, {"content", {{"type", "root"}, {"data", std::move(blocks)}}}};
            const std::string file = json::to_pretty(node);
            node_bytes += file.size();
            write(root / "nodes" / (id + ".json"), file);
            write(root / "AssetMetadata" / (id + ".json"),
                  json::to_pretty({{"id", id}, {"title", "第" + std::to_string(i) + "話"}}));
        }
    }
    ~Project() { fs::remove_all(root); }
};

const Project& project() {
    static const Project generated(SHORT_NODES);
    return generated;
}

const Project& chapters() {
    static const Project generated(CHAPTERS);
    return generated;
}

using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(F&& work, int rounds = 3) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void plain_read(const fs::path& root) {
    for (const char* folder : {"AssetMetadata", "nodes"})
        for (const auto& entry : fs::directory_iterator(root / folder))
            benchmark::DoNotOptimize(project_files::read_text_file(entry.path()));
}

bool available(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// `cat` of the node files, best of three. Into a file: given /dev/null, cat maps and unmaps a
// buffer per file, which on some machines costs more than the reading.
double cat_seconds(const Project& generated) {
    if (!available("cat")) return 0.0;
    const std::string cat =
        "cat '" + (generated.root / "nodes").string() + "'/*.json >'" + (generated.root / "cat.out").string() + "'";
    return best_seconds([&] { (void)std::system(cat.c_str()); });
}

void search_and_compare(benchmark::State& state, const Project& generated, const char* query,
                        std::size_t expected_hits) {
    const double read = best_seconds([&] { plain_read(generated.root); });
    const double cat_time = cat_seconds(generated);
    // Into a file: grep stops at the first match when its output is /dev/null.
    const std::string grep = "grep -rF -- '" + std::string(query) + "' '" + (generated.root / "nodes").string() +
                             "' >'" + (generated.root / "grep.out").string() + "'";
    const double grep_time = available("grep") ? best_seconds([&] { (void)std::system(grep.c_str()); }) : 0.0;

    double total = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto results = search::search_project_content(generated.root.string(), query);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        hits = results.size();
        benchmark::DoNotOptimize(results);
    }
    if (hits != expected_hits) state.SkipWithError("unexpected number of hits");
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["node_MB"] = static_cast<double>(generated.node_bytes) / 1e6;
    state.counters["vs_plain_read"] = mean / read;
    if (cat_time > 0) state.counters["vs_cat"] = mean / cat_time;
    if (grep_time > 0) state.counters["vs_grep"] = mean / grep_time;
}
void BM_SearchProject(benchmark::State& state, const char* query, std::size_t expected_hits) {
    search_and_compare(state, project(), query, expected_hits);
}
void BM_SearchChapters(benchmark::State& state, const char* query, std::size_t expected_hits) {
    search_and_compare(state, chapters(), query, expected_hits);
}
constexpr std::size_t RARE_HITS = SHORT_NODES.nodes / SHORT_NODES.rare_every;
BENCHMARK_CAPTURE(BM_SearchProject, japanese_few_hits, RARE_WORD, RARE_HITS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchProject, japanese_no_hits, ABSENT_WORD, 0)->Unit(benchmark::kMillisecond);
// Every file's keys hold Latin letters: only the text values settle these.
BENCHMARK_CAPTURE(BM_SearchProject, latin_few_hits, LATIN_WORD, RARE_HITS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchProject, latin_no_hits, ABSENT_LATIN_WORD, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchProject, mixed_few_hits, MIXED_WORD, RARE_HITS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchProject, mixed_no_hits, ABSENT_MIXED_WORD, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchChapters, name_in_every_node, NAME, CHAPTERS.nodes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchChapters, japanese_few_hits, RARE_WORD, CHAPTERS.nodes / CHAPTERS.rare_every)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchChapters, japanese_no_hits, ABSENT_WORD, 0)->Unit(benchmark::kMillisecond);
// One kana, as a writer's first keystroke gives: found a few times in every paragraph.
BENCHMARK_CAPTURE(BM_SearchChapters, one_kana, ONE_KANA, CHAPTERS.nodes)->Unit(benchmark::kMillisecond);

// The command as the UI calls it, through the dispatcher of a set-up backend with the project
// open, against `cat` of the same node files (best of three, same run).
void command_against_cat(benchmark::State& state, const Project& generated, const char* query) {
    const double cat_time = cat_seconds(generated);

    const fs::path folders = generated.root.string() + "-app";
    auto app = shell::headless::HeadlessShell::create({folders / "data", folders / "logs", folders / "temp"});
    app::setup_application(*app, app::prepare_application(*app))->wait(std::chrono::seconds(30));
    (void)app->state<app_fsm::ActiveProjectPath>().path.with(
        [&](std::optional<std::string>& path) { path = generated.root.string(); });
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto reply = app->call("cmd_search_project", {{"query", query}});
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (!reply.ok) state.SkipWithError("the search failed");
        benchmark::DoNotOptimize(reply);
    }
    app->shut_down();
    fs::remove_all(folders);
    if (cat_time > 0) state.counters["vs_cat"] = total / static_cast<double>(state.iterations()) / cat_time;
}
void BM_SearchCommand(benchmark::State& state, const char* query) { command_against_cat(state, project(), query); }
void BM_SearchChaptersCommand(benchmark::State& state, const char* query) {
    command_against_cat(state, chapters(), query);
}
BENCHMARK_CAPTURE(BM_SearchCommand, japanese_few_hits, RARE_WORD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCommand, latin_no_hits, ABSENT_LATIN_WORD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchChaptersCommand, one_kana, ONE_KANA)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const Project& generated = project();
    for (auto _ : state) plain_read(generated.root);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
