// The storage broker on a real project folder: saving a 1 MB node whose content changed
// (parse the stored file, compare, rewrite atomically) or did not (parse and compare only),
// and listing 500 binds. Each request goes through the broker's channel and reply.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "broker/broker.hpp"
#include "json/write.hpp"
#include "runtime/task.hpp"

namespace fs = std::filesystem;

namespace {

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

void BM_SaveNodeChanged(benchmark::State& state) {
    BrokerProject project;
    const json::Value a = document(1 << 20, 0);
    const json::Value b = document(1 << 20, 1);
    int i = 0;
    for (auto _ : state) {
        auto wrote = broker::send_and_await(project.state(), broker::query::SaveNode{{}, "big", (i++ % 2) ? a : b});
        if (!wrote || !*wrote) state.SkipWithError("expected a write");
    }
}
BENCHMARK(BM_SaveNodeChanged)->Unit(benchmark::kMillisecond);

void BM_SaveNodeUnchanged(benchmark::State& state) {
    BrokerProject project;
    const json::Value a = document(1 << 20, 0);
    (void)broker::send_and_await(project.state(), broker::query::SaveNode{{}, "big", a});
    for (auto _ : state) {
        auto wrote = broker::send_and_await(project.state(), broker::query::SaveNode{{}, "big", a});
        if (!wrote || *wrote) state.SkipWithError("expected no write");
    }
}
BENCHMARK(BM_SaveNodeUnchanged)->Unit(benchmark::kMillisecond);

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
