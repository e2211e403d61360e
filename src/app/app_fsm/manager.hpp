// FsmManager: the one registry of the application machines. It owns the machines behind one
// read-write lock, the queue through which events reach the actor, and the parent/child rules
// of FSM_HIERARCHY (a parent's change starts or stops its children).
//
//   auto [manager, events] = app_fsm::FsmManager::create();   // queue of 100, empty map
//   manager->register_machines();
//   manager->start_fsm(app, "app");                           // reports ("app", "unstarted", ...)
//   manager->send_event("ui_panel", "GOTO_ASSETS", "UI");     // applied later by the actor
//   manager->send_event_immediate(app, "app", "EXIT_START", "exit");  // applied and reported now
//
// The lock is never held while a change is reported (handle_state_change), so readers such
// as the write guard are not held up by UI emission or a stopping tree.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel_fsm/interpreter.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/guarded.hpp"
#include "runtime/mpsc.hpp"
#include "shell/app_handle.hpp"
#include "states/types/payloads.hpp"
#include "util/result.hpp"

namespace app_fsm {

using MachineMap = std::unordered_map<std::string, ostrel_fsm::AnyInterpreter>;

// One reported change: machine id, state before, state after.
struct ChangeRecord {
    std::string fsm_id;
    std::string from;
    std::string to;
    bool operator==(const ChangeRecord&) const = default;
};

class FsmManager {
public:
    static constexpr std::size_t EVENT_QUEUE_CAPACITY = 100;
    static constexpr std::size_t GLOBAL_EVENT_CAPACITY = 128;

    struct Created {
        std::shared_ptr<FsmManager> manager;
        runtime::mpsc::Receiver<states::types::FsmEventPayload> events;  // belongs to the actor's loop
    };
    // An empty manager and the consuming end of its event queue.
    static Created create();

    // Builds the five machines and puts them in the map, replacing any under the same ids.
    void register_machines();

    // Starts a machine that is not running and reports the change; a running one answers its
    // state and reports nothing.
    Result<std::string> start_fsm(shell::AppHandle& app, std::string_view id);

    // Queues the event for the actor, waiting while 100 are queued; "channel closed" once the
    // actor's end is gone. Whether the machine accepts it is never reported here.
    Result<void> send_event(std::string_view id, std::string_view event, std::string_view source);

    // The actor's side of the queue: one event taken from it is finished, applied with its
    // children or dropped.
    void event_finished();
    // Waits at most `limit` until the actor has finished every event sent so far; answers how
    // many are still unfinished. An exit waits so, since a queued event is the UI's as much
    // as a call in flight.
    std::size_t wait_for_sent_events(std::chrono::milliseconds limit) const;

    // The machine's state text ("unstarted", "stopped" or a state name); none for an unknown id.
    std::optional<std::string> get_state(std::string_view id) const;

    // Applies the event now, in the caller's task, and returns once the change is reported and
    // the children follow: the new state, "FSM with id '{}' not found" or the machine's refusal.
    Result<std::string> send_event_immediate(shell::AppHandle& app, std::string_view id, std::string_view event,
                                             std::string_view source);

    // Starts and stops the children of `parent_id` for its new state, then reports the starts
    // (in hierarchy order) and then the stops (in the order made).
    Result<void> sync_children(shell::AppHandle& app, std::string_view parent_id, std::string_view new_state);

    // Stops the running descendants of `parent_id`, depth first, appending a record for each.
    // The caller holds the write lock.
    static Result<void> stop_descendants_locked(MachineMap& machines, std::string_view parent_id,
                                                std::vector<ChangeRecord>& records, std::string_view source);

    runtime::RwGuarded<MachineMap>& machines() { return machines_; }
    const runtime::RwGuarded<MachineMap>& machines() const { return machines_; }

    FsmManager(runtime::mpsc::Sender<states::types::FsmEventPayload> events,
               runtime::BroadcastSender<states::types::GlobalEvent> global_events);

private:
    void report(shell::AppHandle& app, const std::vector<ChangeRecord>& records) const;

    runtime::mpsc::Sender<states::types::FsmEventPayload> events_;
    // Events sent and not yet finished by the actor, those still waiting for room included.
    mutable std::mutex unfinished_mutex_;
    mutable std::condition_variable all_finished_;
    std::size_t unfinished_ = 0;
    runtime::BroadcastSender<states::types::GlobalEvent> global_events_;
    runtime::RwGuarded<MachineMap> machines_;
};

}  // namespace app_fsm
