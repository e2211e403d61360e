// Saving a 1 MB manuscript node the way the web UI does, through the command dispatcher: argument
// reading, the write guard, the editor-JSON conversion and check, the broker's compare-and-write.
// Each iteration also writes the same node file bytes once with util::write_file_atomic, and the
// counter "ratio" gives the save's time as a multiple of that write, measured in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/setup.hpp"
#include "app_fsm/manager.hpp"
#include "shell/headless/headless_shell.hpp"
#include "util/atomic_write.hpp"

namespace fs = std::filesystem;

namespace {

// Compares a node save through the running backend with a bare atomic write of the same amount of
// data. An OpenedBackend brings the application up in a temporary folder and steps its state
// machines until a project is open; only then can saves be timed. The shared routine saves once,
// reads back the file the backend stored, and uses those bytes for the plain write in each
// iteration. The two benchmarks differ only in whether successive saves carry new content.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An editor document of about `bytes` bytes: paragraphs with ids, every tenth word with ruby.
std::string editor_document(std::size_t bytes, int variant) {
    json::Value blocks = json::Value::array();
    const std::string sentence = "夜の駅で列車を待ちながら、私は窓に映る自分の顔をぼんやりと眺めていた。";
    // Counts the blocks alone, without the outer object or the commas, and the loop ends after the
    // block that reaches the target, so the result is slightly over it.
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        json::Value content = json::Value::array();
        if (i % 10 == 0)
            content.push_back(
                {{"type", "text"},
                 {"text", "終点"},
                 {"marks", json::Value::array({{{"type", "ruby"}, {"attrs", {{"ruby", "しゅうてん"}}}}})}});
        // The variant shifts the number in each paragraph: paragraph 4 ends in 4 for variant 0 and
        // in 5 for variant 1.
        content.push_back({{"type", "text"}, {"text", sentence + std::to_string(i + variant)}});
        // The ids depend on i and not on the variant, so two variants look like the same
        // paragraphs with edited text.
        json::Value block = {{"type", "paragraph"},
                             {"attrs", {{"id", fmt::format("0190f5a0-0000-7000-8000-{:012}", i)}}},
                             {"content", std::move(content)}};
        size += block.dump().size();
        blocks.push_back(std::move(block));
    }
    return json::Value{{"type", "doc"}, {"content", std::move(blocks)}}.dump();
}

// The backend on the headless shell with one project open for writing.
class OpenedBackend {
public:
    OpenedBackend() {
        root_ = fs::temp_directory_path() / ("node-save-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        app_ = shell::headless::HeadlessShell::create({root_ / "data", root_ / "logs", root_ / "temp"});
        auto prepared = app::prepare_application(*app_);
        app::setup_application(*app_, std::move(prepared))->wait(std::chrono::seconds(30));
        (void)app_->call("cmd_create_project", {{"path", root_.string()}, {"name", "novel"}});
        // These events take the app machine through its startup steps in order; project_io is
        // expected in Closed afterwards.
        for (const char* event :
             {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
            (void)app_->call("send_fsm_event", {{"fsmId", "app"}, {"event", event}});
        // Replies to the events are discarded, so waiting for the state is what confirms each step
        // before the next event goes out.
        reach("Closed");
        (void)app_->call("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_START"}});
        reach("Loading");
        (void)app_->call("send_fsm_event", {{"fsmId", "project_io"}, {"event", "LOAD_SUCCESS"}});
        reach("Opened");
    }
    ~OpenedBackend() {
        // The backend is stopped first, while its data, log and project folders still exist.
        app_->shut_down();
        fs::remove_all(root_);
    }
    bool save(const std::string& content) {
        auto reply = app_->call("cmd_save_node_content", {{"relPath", "nodes/big.json"}, {"content", content}},
                                std::chrono::minutes(1));
        return reply.ok;
    }
    // The novel part must match the name given to cmd_create_project, and the rest the relPath
    // used in save().
    fs::path node_file() const { return root_ / "novel" / "nodes" / "big.json"; }
    // Inside the project folder as well, so both writes go to the same directory tree.
    fs::path plain_file() const { return root_ / "novel" / "plain.json"; }

private:
    void reach(const std::string& state) {
        auto& manager = app_->state<app_fsm::FsmManager>();
        while (manager.get_state("project_io") != state) std::this_thread::yield();
    }
    fs::path root_;
    std::shared_ptr<shell::headless::HeadlessShell> app_;
};

void save_against_atomic_write(benchmark::State& state, bool changed) {
    OpenedBackend backend;
    const std::string a = editor_document(1 << 20, 0);
    const std::string b = editor_document(1 << 20, 1);
    if (!backend.save(a)) return state.SkipWithError("the first save failed");
    // Read back from disk, because the stored form need not equal the editor JSON that was sent.
    const std::string bytes = read_all(backend.node_file());
    std::chrono::duration<double> saving{}, writing{};
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // With changed set, i becomes 1, 2, 3 and the saves go b, a, b, so each differs from the
        // one before, starting from the a stored above. Otherwise i stays 0 and a is saved each
        // time.
        if (!backend.save(changed && (++i % 2) ? b : a)) return state.SkipWithError("a save failed");
        const auto saved = std::chrono::steady_clock::now();
        if (!util::write_file_atomic(backend.plain_file(), bytes)) return state.SkipWithError("the write failed");
        // The clock reading after the save ends one span and starts the other, so nothing falls
        // between them. The benchmark's own reported time covers both.
        writing += std::chrono::steady_clock::now() - saved;
        saving += saved - start;
    }
    // Totals over all iterations are divided, not single pairs: 30 ms of saving against 10 ms of
    // writing gives 3.
    state.counters["ratio"] = saving / writing;
    state.counters["node_bytes"] = static_cast<double>(bytes.size());
}

void BM_SaveNodeThroughDispatcherChanged(benchmark::State& state) { save_against_atomic_write(state, true); }
void BM_SaveNodeThroughDispatcherUnchanged(benchmark::State& state) { save_against_atomic_write(state, false); }
BENCHMARK(BM_SaveNodeThroughDispatcherChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveNodeThroughDispatcherUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
