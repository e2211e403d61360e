// The export runner on a generated project of 1,000 nodes and about 2 million characters, per
// format and encoding. Each figure is also given against the bare file work of the same run
// (counter "x_io"): reading every node file and writing as many bytes as the export wrote,
// through the same durable write the runner uses.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/runner.hpp"
#include "json/value.hpp"
#include "project_files/read_text_file.hpp"
#include "types/bind.hpp"
#include "util/atomic_write.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;

// 50 chapters with 19 scenes each give 50 * (19 + 1) = 1,000 nodes, because every chapter is a
// node with text of its own.
constexpr int CHAPTERS = 50;
constexpr int SCENES_PER_CHAPTER = 19;  // with the chapters: 1,000 nodes
constexpr std::size_t CHARACTERS = 2'000'000;

// Every character has a Shift_JIS form, so both encodings export the same document.
const char* const SENTENCES[] = {
    "吾輩は猫である。名前はまだ無い。",
    "どこで生れたかとんと見当がつかぬ。",
    "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
    "吾輩はここで始めて人間というものを見た。",
    "しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。",
};

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per character:
// the nine bytes of "書生。" give 3. The input has to be valid UTF-8.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

json::Value text_node(const std::string& text) { return {{"type", "text"}, {"data", text}}; }

// Three sentences and a word with its reading; `chars` grows by the characters written.
json::Value paragraph(int index, std::size_t& chars) {
    json::Value parts = json::Value::array();
    for (int i = 0; i < 3; ++i) {
        // The starting sentence moves on by one with each paragraph and wraps round: index 4 takes
        // sentences 4, 0 and 1.
        const char* sentence = SENTENCES[(index + i) % std::size(SENTENCES)];
        parts.push_back(text_node(sentence));
        chars += code_points(sentence);
    }
    parts.push_back(
        {{"type", "ruby"}, {"data", {{"base", json::Value::array({text_node("書生")})}, {"text", "しょせい"}}}});
    parts.push_back(text_node("。"));
    // The reading is left out of the count, so only the base word and the full stop add 3.
    // Paragraph 0 counts 16 + 17 + 36 + 3 = 72.
    chars += code_points("書生。");
    return {{"attributes", {{"id", util::new_uuid_v7_text()}, {"extra", json::Value::object()}}},
            {"node", {{"type", "paragraph"}, {"data", parts}}}};
}

// The generated project on disk, written by the constructor and removed by the destructor. The
// process id in the folder name keeps runs going on at the same time apart.
struct Project {
    fs::path dir = fs::temp_directory_path() / ("ostrel-export-bench-" + std::to_string(::getpid()));
    std::vector<fs::path> node_files;
    std::size_t chars = 0;

    Project() {
        fs::create_directories(dir / "nodes");
        fs::create_directories(dir / "binds");
        types::ProjectBind bind;
        bind.id = bind.name = "main";
        const int nodes = CHAPTERS * (SCENES_PER_CHAPTER + 1);
        // 2,000,000 / 1,000 gives each node a goal of 2,000 characters.
        const std::size_t per_node = CHARACTERS / nodes;
        // Runs on across all nodes, so that a node takes up the sentence rotation where the
        // previous one stopped.
        int paragraph_index = 0;
        for (int chapter = 0; chapter < CHAPTERS; ++chapter) {
            const std::string chapter_id = fmt::format("c{:02}", chapter);
            add(bind, chapter_id, "root", chapter, per_node, paragraph_index);
            for (int scene = 0; scene < SCENES_PER_CHAPTER; ++scene)
                add(bind, fmt::format("{}-s{:02}", chapter_id, scene), chapter_id, scene, per_node, paragraph_index);
        }
        // The bind is written last, since each add call puts a node and an edge into it in memory.
        if (!util::write_file_atomic(dir / "binds" / "main.json", bind.to_json()))
            throw std::runtime_error("cannot write the bind");
    }
    ~Project() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void add(types::ProjectBind& bind, const std::string& id, const std::string& parent, int rank, std::size_t per_node,
             int& paragraph_index) {
        json::Value elements = json::Value::array();
        // Whole paragraphs are added until the goal is reached, so a node ends at or a little
        // above per_node and the project total somewhat above CHARACTERS.
        std::size_t node_chars = 0;
        while (node_chars < per_node) elements.push_back(paragraph(paragraph_index++, node_chars));
        chars += node_chars;
        // One id serves as node id, asset id and file name. The state "ready" is among those
        // export_once includes.
        bind.nodes[id] = {.id = id, .asset_id = id, .link_type = "primary", .export_state = "ready"};
        // The zero padding makes text order agree with number order: rank 7 becomes "0|h00007:",
        // which sorts before "0|h00010:".
        bind.edges.push_back({.parent = parent, .child = id, .rank = fmt::format("0|h{:05}:", rank)});
        const json::Value file = {{"id", id}, {"content", {{"type", "root"}, {"data", elements}}}};
        node_files.push_back(dir / "nodes" / (id + ".json"));
        if (!util::write_file_atomic(node_files.back(), file.dump(2))) throw std::runtime_error("cannot write " + id);
    }
};

// Built on the first call and shared by every benchmark of the run, then removed at exit.
// BM_Export makes that first call before its clock starts.
const Project& project() {
    static const Project once;
    return once;
}

// Runs one full export and answers the path of the written file, which BM_Export needs for the
// size. A failure throws, so a broken export can't pass as a fast one.
std::string export_once(const char* format, const char* encoding) {
    auto written = export_::run_export_internal({.project_folder = project().dir.string(),
                                                 .format = format,
                                                 .target = "exports",
                                                 .bind_id = "main",
                                                 .include_states = {"outline", "candidate", "wip", "ready"},
                                                 .default_name = "bench",
                                                 .encoding = std::string(encoding)});
    if (!written) throw std::runtime_error(written.error());
    return *written;
}

// Seconds of the bare file work (best of five): every node file read, `bytes` bytes written.
double file_work_seconds(std::uintmax_t bytes) {
    // Filled before the clock starts, so only reading and writing are timed.
    const std::string output(bytes, 'x');
    const auto target = project().dir / "io-baseline.txt";
    // A start value above any real run, so the first pass always replaces it.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& file : project().node_files) benchmark::DoNotOptimize(project_files::read_file_bytes(file));
        if (!util::write_file_atomic(target, output)) throw std::runtime_error("cannot write the baseline");
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_Export(benchmark::State& state, const char* format, const char* encoding) {
    // One export outside the measured time supplies the output size that the baseline has to
    // write.
    const auto output = export_once(format, encoding);
    const auto bytes = fs::file_size(output);
    // A counted character takes at least two bytes in Shift_JIS and three in UTF-8, so plain text
    // with fewer bytes than characters must lack text. This is a coarse lower bound, not a check
    // of the content.
    if (bytes < project().chars) throw std::runtime_error("the export left out nodes: " + output);
    const double file_work = file_work_seconds(bytes);
    // A clock of its own, because the ratio is worked out here from the mean time per iteration.
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(export_once(format, encoding));
    const double per_iteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    // An export of 300 ms against 100 ms of file work gives 3.
    state.counters["x_io"] = per_iteration / file_work;
    state.counters["chars"] = static_cast<double>(project().chars);
    state.counters["out_bytes"] = static_cast<double>(bytes);
    // The throughput counts bytes written by the export, not the bytes of the node files read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

// Each line registers BM_Export under its own name with a fixed format and encoding, and each
// measures a baseline for its own output size.
BENCHMARK_CAPTURE(BM_Export, txt_utf8, "txt", "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, txt_shift_jis, "txt", "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, aozora_utf8, "aozora", "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, aozora_shift_jis, "aozora", "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, rtf_utf8, "rtf", "utf-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, rtf_shift_jis, "rtf", "shift_jis")->Unit(benchmark::kMillisecond);
