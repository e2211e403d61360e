// The machine actor: the one task that applies queued machine events, the budget watchdog,
// and handle_state_change, where a state change has effects outside the machines (the UI
// events, the behaviour trees of the states, the project I/O side effects).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_fsm/manager.hpp"
#include "json/value.hpp"
#include "shell/app_handle.hpp"
#include "tree_runner.hpp"
#include "util/result.hpp"

namespace app_fsm::actor {

// The body of both state-change events.
struct FsmStateChangedPayload {
    std::string fsm_id;
    std::string from;
    std::string to;
    std::uint64_t timestamp = 0;  // milliseconds since the Unix epoch; 0 before it
    std::optional<json::Value> context;

    // {"fsm_id","from","to","timestamp","context"} in this order, an absent context as null.
    json::Value to_json() const;
};

// Registers the machines, starts "app" (reporting its first change before returning), then
// leaves the watchdog and the event loop running for the life of the process. Every change
// switches trees through the managed TreeRunner, which set-up registers first.
void start_fsm_actor(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<FsmManager> manager,
                     runtime::mpsc::Receiver<states::types::FsmEventPayload> events);

// Applies queued events one at a time until the queue closes; events for unknown machines
// and refused events are dropped without a word. Each event counts as finished for the
// manager once its change is reported and the children follow (or once it is dropped).
void run_fsm_event_loop(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<FsmManager> manager,
                        runtime::mpsc::Receiver<states::types::FsmEventPayload> events);

// Every 5 s asks each machine for its budget status; nothing acts on the answers yet.
void run_budget_watchdog(std::shared_ptr<FsmManager> manager);

// Reports one change and performs its effects; never fails and takes no manager lock.
// Without a runner no trees are switched.
void handle_state_change(shell::AppHandle& app, trees::TreeRunner* runner, std::string_view fsm_id,
                         std::string_view from, std::string_view to);

Result<void> emit_fsm_state_changed(shell::AppHandle& app, std::string_view event,
                                    const FsmStateChangedPayload& payload);

}  // namespace app_fsm::actor
