// The project search over a generated project of 10,000 nodes (about 10 MB of Japanese text),
// for a query with a few hits and one with none. Each is also given as a ratio to a plain
// read of the same files and to `grep -rF` of the query (where grep is there), both measured
// in the same run; the command through the dispatcher is given as a ratio to `cat` of the
// node files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/setup.hpp"
#include "builtin/project/read_text_file.hpp"
#include "commands/project/active_state.hpp"
#include "search/search.hpp"
#include "shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int NODES = 10000;
constexpr int PARAGRAPHS = 4;
constexpr int CHARS_PER_PARAGRAPH = 85;  // 3 bytes each: about 1 KB of text per node
constexpr const char* RARE_WORD = "猫又";
constexpr const char* ABSENT_WORD = "麒麟";
constexpr const char* LATIN_WORD = "Tanaka";

// Characters the text is drawn from; neither query's characters are among them.
const char* const POOL[] = {"の", "に", "は", "を", "た", "が", "で", "て", "と", "し", "れ", "さ", "あ", "る", "い",
                            "う", "か", "く", "こ", "そ", "な", "も", "ま", "よ", "人", "日", "時", "私", "彼", "女",
                            "男", "見", "言", "思", "手", "目", "心", "事", "家", "道", "、", "。", "「", "」"};

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Project {
    fs::path root;
    std::uintmax_t text_bytes = 0;

    Project() {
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
        for (int i = 0; i < NODES; ++i) {
            const std::string id = "node-" + std::to_string(i);
            std::string data;
            for (int p = 0; p < PARAGRAPHS; ++p) {
                std::string text;
                for (int c = 0; c < CHARS_PER_PARAGRAPH; ++c) text += POOL[next() % std::size(POOL)];
                if (i % 2000 == 7 && p == 2) text.insert(30, RARE_WORD);
                text_bytes += text.size();
                if (p > 0) data += ",";
                data += R"({"attributes":{"id":"p)" + std::to_string(p) +
                        R"(","extra":{}},"node":{"type":"paragraph",)"
                        R"("data":[{"type":"text","data":")" +
                        text + R"("}]}})";
            }
            write(root / "nodes" / (id + ".json"),
                  R"({"id":")" + id + R"(","format_version":1,"content":{"type":"root","data":[)" + data + "]}}");
            write(root / "AssetMetadata" / (id + ".json"),
                  R"({"id":")" + id + R"(","title":"第)" + std::to_string(i) + R"(話"})");
        }
    }
    ~Project() { fs::remove_all(root); }
};

const Project& project() {
    static const Project generated;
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
            benchmark::DoNotOptimize(builtin::project::read_text_file(entry.path()));
}

bool grep_available() { return std::system("command -v grep >/dev/null 2>&1") == 0; }

void BM_SearchProject(benchmark::State& state, const char* query, std::size_t expected_hits) {
    const Project& generated = project();
    const double read = best_seconds([&] { plain_read(generated.root); });
    const std::string grep =
        "grep -rF -- '" + std::string(query) + "' '" + (generated.root / "nodes").string() + "' >/dev/null";
    const double grep_time = grep_available() ? best_seconds([&] { (void)std::system(grep.c_str()); }) : 0.0;

    double total = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto results = utils::search::search_project_content(generated.root.string(), query);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        hits = results.size();
        benchmark::DoNotOptimize(results);
    }
    if (hits != expected_hits) state.SkipWithError("unexpected number of hits");
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["text_MB"] = static_cast<double>(generated.text_bytes) / 1e6;
    state.counters["vs_plain_read"] = mean / read;
    if (grep_time > 0) state.counters["vs_grep"] = mean / grep_time;
}
BENCHMARK_CAPTURE(BM_SearchProject, few_hits, RARE_WORD, NODES / 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchProject, no_hits, ABSENT_WORD, 0)->Unit(benchmark::kMillisecond);
// Cased letters settle no file by bytes: every node file is parsed.
BENCHMARK_CAPTURE(BM_SearchProject, latin_no_hits, LATIN_WORD, 0)->Unit(benchmark::kMillisecond);

// The command as the UI calls it, through the dispatcher of a set-up backend with the project
// open, against `cat` of the same node files (best of three, same run).
void BM_SearchCommand(benchmark::State& state, const char* query) {
    const Project& generated = project();
    const std::string cat = "cat '" + (generated.root / "nodes").string() + "'/*.json >/dev/null";
    const double cat_time = best_seconds([&] { (void)std::system(cat.c_str()); });

    const fs::path folders = generated.root.string() + "-app";
    auto app = shell::headless::HeadlessShell::create({folders / "data", folders / "logs", folders / "temp"});
    app::setup_application(*app, app::prepare_application(*app))->wait(std::chrono::seconds(30));
    (void)app->state<commands::project::ActiveProjectPath>().path.with(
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
    state.counters["vs_cat"] = total / static_cast<double>(state.iterations()) / cat_time;
}
BENCHMARK_CAPTURE(BM_SearchCommand, few_hits, RARE_WORD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCommand, no_hits, ABSENT_WORD)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const Project& generated = project();
    for (auto _ : state) plain_read(generated.root);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
