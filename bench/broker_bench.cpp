// The storage broker on a real project folder: saving a 1 MB node whose content changed
// (compare with the stored file, rewrite atomically) or did not (compare only), against an
// atomic write of the same bytes, and listing 500 binds. Each request goes through the broker's
// channel and reply.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "broker/broker.hpp"
#include "json/write.hpp"
#include "runtime/task.hpp"
#include "util/atomic_write.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BrokerProject {
public:
    BrokerProject() {
        root_ = fs::temp_directory_path() / ("broker-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        auto [state, b] = broker::ZarnBroker::start();
        state_ = std::move(state);
        task_ = runtime::spawn([b = std::move(b)]() mutable { std::move(b).run(); });
        broker::query::CreateProject create;
        create.path = (root_ / "p").string();
        create.name = "bench";
        (void)broker::send_and_await(state_, std::move(create)).value();
    }
    ~BrokerProject() {
        state_ = broker::BrokerState{};
        (void)task_.wait();
        fs::remove_all(root_);
    }
    const broker::BrokerState& state() const { return state_; }
    fs::path folder() const { return root_ / "p"; }

private:
    fs::path root_;
    broker::BrokerState state_;
    runtime::JoinHandle<void> task_;
};

// A manuscript-like document of about `bytes` bytes: a root of paragraph elements.
json::Value document(std::size_t bytes, int variant) {
    json::Value elements = json::Value::array();
    const std::string sentence = "夜の駅で列車を待ちながら、私は窓に映る自分の顔をぼんやりと眺めていた。";
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        json::Value text = {{"type", "text"}, {"data", sentence + std::to_string(i + variant)}};
        json::Value paragraph = {{"type", "paragraph"}, {"data", json::Value::array({text})}};
        json::Value element = {
            {"attributes",
             {{"id", "0190f5a0-0000-7000-8000-" + fmt::format("{:012}", i)}, {"extra", json::Value::object()}}},
            {"node", paragraph}};
        size += json::to_compact(element).size();
        elements.push_back(std::move(element));
    }
    return {{"type", "root"}, {"data", elements}};
}

// Each iteration saves one node (a fresh copy of the document, made outside the measured time)
// and then writes the stored file's bytes once with util::write_file_atomic. The reported time is
// the save's; the counter "ratio" is the save's time as a multiple of that write, same run.
void save_against_atomic_write(benchmark::State& state, bool changed) {
    BrokerProject project;
    const json::Value a = document(1 << 20, 0);
    const json::Value b = document(1 << 20, 1);
    if (!broker::send_and_await(project.state(), broker::query::SaveNode{{}, "big", a}))
        return state.SkipWithError("the first save failed");
    const fs::path node_file = project.folder() / "nodes" / "big.json";
    const std::string bytes = read_all(node_file);
    std::chrono::duration<double> saving{}, writing{};
    int i = 0;
    for (auto _ : state) {
        json::Value content = changed && (++i % 2) ? b : a;
        const auto start = std::chrono::steady_clock::now();
        auto wrote = broker::send_and_await(project.state(), broker::query::SaveNode{{}, "big", std::move(content)});
        const auto saved = std::chrono::steady_clock::now();
        if (!wrote || *wrote != changed) return state.SkipWithError(changed ? "expected a write" : "expected no write");
        if (!util::write_file_atomic(project.folder() / "plain.json", bytes))
            return state.SkipWithError("the write failed");
        writing += std::chrono::steady_clock::now() - saved;
        saving += saved - start;
        state.SetIterationTime(std::chrono::duration<double>(saved - start).count());
    }
    state.counters["ratio"] = saving / writing;
    state.counters["node_bytes"] = static_cast<double>(bytes.size());
}

void BM_SaveNodeChanged(benchmark::State& state) { save_against_atomic_write(state, true); }
void BM_SaveNodeUnchanged(benchmark::State& state) { save_against_atomic_write(state, false); }
BENCHMARK(BM_SaveNodeChanged)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveNodeUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListBinds500(benchmark::State& state) {
    BrokerProject project;
    for (int i = 0; i < 498; ++i) {
        const std::string id = "bind-" + std::to_string(i);
        const std::string text = R"({"id":")" + id + R"(","name":"B","nodes":{},"edges":[],"primary_asset_ids":[]})";
        (void)broker::send_and_await(project.state(), broker::query::SaveBind{{}, id, text});
    }
    for (auto _ : state) {
        auto ids = broker::send_and_await(project.state(), broker::query::ListBinds{});
        if (!ids || ids->size() != 500) state.SkipWithError("expected 500 binds");
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(BM_ListBinds500)->Unit(benchmark::kMicrosecond);

}  // namespace
