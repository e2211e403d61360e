// The machine manager on the headless shell with the real machines and no trees: the editor
// switching between Text and Toc, once through FsmManager::send_event (queued, applied by the
// actor, measured until the per-machine event "fsm-state-changed:editor" reaches a backend
// listener) and once with send_event_immediate (applied and reported in the caller). Each
// iteration does one of each; the counter "ratio" is the queued latency as a multiple of the
// immediate one, measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "app_fsm/actor.hpp"
#include "app_fsm/manager.hpp"
#include "shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;

namespace {

void BM_EditorSwitchQueuedAgainstImmediate(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("fsm-manager-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto app = shell::headless::HeadlessShell::create({root / "data", root / "logs", root / "temp"});
    auto [manager, events] = app_fsm::FsmManager::create();
    app->manage(manager);
    app_fsm::actor::start_fsm_actor(app, manager, std::move(events));
    // The editor runs once a project is open.
    for (const char* event :
         {"LANGUAGE_SELECTED", "SKIN_SELECTED", "LEGAL_ACCEPTED", "INIT_SUCCESS", "UPDATER_DONE", "RESTORE_DONE"})
        (void)manager->send_event_immediate(*app, "app", event, "bench");
    (void)manager->send_event_immediate(*app, "project_io", "LOAD_START", "bench");
    (void)manager->send_event_immediate(*app, "project_io", "LOAD_SUCCESS", "bench");
    if (manager->get_state("editor") != "Idle") return state.SkipWithError("the editor did not start");

    std::atomic<std::uint64_t> changes{0};
    app->listen("fsm-state-changed:editor", [&changes](const json::Value&) {
        changes.fetch_add(1);
        changes.notify_all();
    });

    std::chrono::duration<double> queued{}, immediate{};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!manager->send_event_immediate(*app, "editor", "SELECT_TEXT", "bench"))
            return state.SkipWithError("the immediate switch failed");
        immediate += std::chrono::steady_clock::now() - start;

        const auto seen = changes.load();
        start = std::chrono::steady_clock::now();
        if (!manager->send_event("editor", "SELECT_TOC", "bench")) return state.SkipWithError("the queue is closed");
        for (auto now = seen; now == seen; now = changes.load()) changes.wait(now);
        queued += std::chrono::steady_clock::now() - start;
    }
    state.counters["queued_us"] = 1e6 * queued.count() / static_cast<double>(state.iterations());
    state.counters["immediate_us"] = 1e6 * immediate.count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = queued / immediate;
    app->shut_down();
    fs::remove_all(root);
}
// The headless shell keeps every emitted event; a fixed count keeps that list small.
BENCHMARK(BM_EditorSwitchQueuedAgainstImmediate)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
