/*
 * Drives the state machines from one event queue. A detached task takes events one by one, sends
 * each to its machine under the map's write lock and, with the lock released, reports the change
 * to the UI, swaps the machine's behaviour tree and syncs its children. A second detached task
 * polls the machines' budget status under the read lock. Both hold the manager only weakly between
 * rounds, so that they can end once it is gone.
 */
#include "app_fsm/actor.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>

#include "app_fsm/active_state.hpp"
#include "app_fsm/export_triggers.hpp"
#include "ipc/events.hpp"
#include "logging/log.hpp"
#include "ostrel_fsm/trace.hpp"
#include "runtime/task.hpp"

namespace app_fsm::actor {

namespace {

constexpr auto WATCHDOG_PERIOD = std::chrono::seconds(5);

std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge timestamp.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void project_io_side_effects(shell::AppHandle& app, std::string_view from, std::string_view to) {
    // Reaching "Opened" from any state but "Loading" announces nothing.
    if (from == "Loading" && to == "Opened") {
        auto active = app.try_state<app_fsm::ActiveProjectPath>();
        std::optional<std::string> path;
        // The path is copied out so that the lock is released before the event is emitted.
        if (active)
            if (auto held = active->path.lock()) path = **held;
        if (path) (void)app.emit(ipc::events::PROJECT_FULLY_READY, json::Value{{"path", *path}});
    } else if (to == "Closed") {
        (void)app.emit(ipc::events::PROJECT_CLOSED, json::Value(nullptr));
    } else if (to == "Closing") {
        if (auto triggers = app.try_state<ExportTriggers>()) triggers->trigger("on_exit");
    }
}

}  // namespace

json::Value FsmStateChangedPayload::to_json() const {
    json::Value out = json::Value::object();
    out["fsm_id"] = fsm_id;
    out["from"] = from;
    out["to"] = to;
    out["timestamp"] = timestamp;
    // The key is present even without a context, as null.
    out["context"] = context ? *context : json::Value(nullptr);
    return out;
}

Result<void> emit_fsm_state_changed(shell::AppHandle& app, std::string_view event,
                                    const FsmStateChangedPayload& payload) {
    return app.emit(event, payload.to_json());
}

void handle_state_change(shell::AppHandle& app, trees::TreeRunner* runner, std::string_view fsm_id,
                         std::string_view from, std::string_view to) {
    // A transition back into the same state is still emitted but leaves the running tree alone.
    // Coming from "unstarted" never counts as unchanged.
    const bool unchanged = from == to && from != "unstarted";
    const FsmStateChangedPayload payload{std::string(fsm_id), std::string(from), std::string(to), now_millis(), {}};
    (void)emit_fsm_state_changed(app, ipc::events::STATE_CHANGED, payload);
    // Listeners can follow every machine on the shared event or a single one on its own, whose
    // name ends in ":project_io" for that machine.
    const std::string own_event = fmt::format("{}:{}", ipc::events::STATE_CHANGED, fsm_id);
    if (auto emitted = emit_fsm_state_changed(app, own_event, payload); !emitted)
        logging::log(logging::LogLevel::Error, log_codes::LogCode::UiError,
                     fmt::format("FSM: Failed to emit state change for {}: {}", fsm_id, emitted.error()));
    if (!unchanged && runner) {
        // The old state's tree stops before the new one starts. Entering "Opened" on "project_io"
        // looks up the key "project_io:Opened"; if the key does not parse, no tree is started.
        runner->stop_tree(fsm_id);
        if (to != "unstarted" && to != "stopped")
            if (auto key = states::types::parse_state_key(fmt::format("{}:{}", fsm_id, to))) runner->start_tree(*key);
    }
    if (fsm_id == "project_io") project_io_side_effects(app, from, to);
}

void start_fsm_actor(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<FsmManager> manager,
                     runtime::mpsc::Receiver<states::types::FsmEventPayload> events) {
    ostrel_fsm::set_trace_hook([](const ostrel_fsm::FsmLifecycleEvent&) {});
    // The machines must be registered before "app" is started, and both come before the loop reads
    // its first event.
    manager->register_machines();
    (void)manager->start_fsm(*app, "app");
    runtime::spawn([manager] { run_budget_watchdog(manager); }).detach();
    runtime::spawn([app = std::move(app), manager = std::move(manager), events = std::move(events)]() mutable {
        run_fsm_event_loop(std::move(app), std::move(manager), std::move(events));
    }).detach();
}

void run_fsm_event_loop(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<FsmManager> manager,
                        runtime::mpsc::Receiver<states::types::FsmEventPayload> events) {
    // Held weakly while waiting: the queue's sender lives in the manager, so a loop that kept
    // the manager (or the application holding it) would never see the queue close.
    std::weak_ptr<shell::AppHandle> weak_app = app;
    std::weak_ptr<FsmManager> weak_manager = manager;
    app.reset();
    manager.reset();
    while (auto payload = events.recv()) {
        auto owner = weak_app.lock();
        auto fsm = weak_manager.lock();
        if (!owner || !fsm) return;
        // A guard, because the rounds below can end early through continue: event_finished runs
        // for each event that gets this far. Declared after fsm, it is destroyed while the manager
        // is still held.
        struct Finished {
            FsmManager& manager;
            ~Finished() { manager.event_finished(); }
        } finished{*fsm};
        const std::string source = payload->source.value_or("unknown");
        std::string from;
        std::string to;
        {
            // The lock lasts only for this block, so the emits, tree changes and child sync below
            // run without it.
            auto map = fsm->machines().write();
            if (!map) continue;
            auto it = (*map)->find(payload->fsm_id);
            if (it == (*map)->end()) continue;
            // Read before send, which moves the machine on; an event that send does not accept
            // ends the round with nothing emitted.
            from = it->second.current_state();
            auto entered = it->second.send(source, payload->event);
            if (!entered) continue;
            to = std::move(*entered);
        }
        auto runner = owner->try_state<trees::TreeRunner>();
        handle_state_change(*owner, runner.get(), payload->fsm_id, from, to);
        (void)fsm->sync_children(*owner, payload->fsm_id, to);
    }
}

void run_budget_watchdog(std::shared_ptr<FsmManager> manager) {
    std::weak_ptr<FsmManager> weak = manager;
    manager.reset();
    for (;;) {
        // No strong reference is held during the sleep, so the manager can go meanwhile; the task
        // notices at its next wake-up, up to five seconds later.
        std::this_thread::sleep_for(WATCHDOG_PERIOD);
        auto fsm = weak.lock();
        if (!fsm) return;
        auto map = fsm->machines().read();
        if (!map) continue;
        for (const auto& [id, machine] : **map) (void)machine.budget_status();
    }
}

}  // namespace app_fsm::actor
