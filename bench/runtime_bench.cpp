// Throughput of the runtime kit's channels and the cost of spawning a task.
#include <benchmark/benchmark.h>

#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"

namespace {

// One producer task, the benchmark thread receives.
void BM_BoundedChannelThroughput(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    constexpr int batch = 10000;
    for (auto _ : state) {
        auto [tx, rx] = runtime::mpsc::channel<int>(capacity);
        auto producer = runtime::spawn([tx = std::move(tx)]() mutable {
            for (int i = 0; i < batch; ++i) (void)tx.send(i);
        });
        long sum = 0;
        while (auto v = rx.recv()) sum += *v;
        benchmark::DoNotOptimize(sum);
        (void)producer.wait();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_BoundedChannelThroughput)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

void BM_UnboundedChannelSameThread(benchmark::State& state) {
    auto [tx, rx] = runtime::mpsc::unbounded_channel<int>();
    for (auto _ : state) {
        (void)tx.send(1);
        benchmark::DoNotOptimize(rx.recv());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnboundedChannelSameThread);

// Spawn plus wait: the latency a dispatcher pays per asynchronous command.
void BM_SpawnAndWait(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runtime::spawn([] { return 1; }).wait());
}
BENCHMARK(BM_SpawnAndWait)->UseRealTime();

// A request with a one-shot reply, answered by a long-lived server task (the broker's shape).
void BM_RequestReplyRoundTrip(benchmark::State& state) {
    struct Request {
        int n;
        runtime::OneshotSender<int> reply;
    };
    auto [tx, rx] = runtime::mpsc::channel<Request>(100);
    auto server = runtime::spawn([rx = std::move(rx)]() mutable {
        while (auto request = rx.recv()) (void)request->reply.send(request->n + 1);
    });
    for (auto _ : state) {
        auto [reply_tx, reply_rx] = runtime::oneshot<int>();
        (void)tx.send(Request{1, std::move(reply_tx)});
        benchmark::DoNotOptimize(reply_rx.recv());
    }
    { auto done = std::move(tx); }
    (void)server.wait();
}
BENCHMARK(BM_RequestReplyRoundTrip)->UseRealTime();

}  // namespace
