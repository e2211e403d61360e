/*
 * Looks machines up by id, changes them under the write lock and carries the change on to their
 * children. Starting a machine and applying an event at once follow the same path: take the state
 * before and after inside the lock, release it, report, then sync the children, so a parent's
 * change is reported before those it causes. Queued events are only counted here, from before the
 * send until event_finished, and that count is what an exit waits on.
 */
#include "app_fsm/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app_fsm/actor.hpp"
#include "states/machines/app_lifecycle_machine.hpp"
#include "states/machines/auto_export_machine.hpp"
#include "states/machines/editor_machine.hpp"
#include "states/machines/hierarchy.hpp"
#include "states/machines/project_io_machine.hpp"
#include "states/machines/ui_panel_machine.hpp"

namespace app_fsm {

using ostrel_fsm::AnyInterpreter;
using states::machines::FSM_HIERARCHY;

namespace {

std::unexpected<std::string> not_found(std::string_view id) {
    return err(fmt::format("FSM with id '{}' not found", id));
}

// A child runs exactly while its parent's state is one of those listed in its row.
bool should_run(const states::machines::HierarchyRow& row, std::string_view parent_state) {
    return std::ranges::find(row.parent_states, parent_state) != row.parent_states.end();
}

}  // namespace

FsmManager::FsmManager(runtime::mpsc::Sender<states::types::FsmEventPayload> events,
                       runtime::BroadcastSender<states::types::GlobalEvent> global_events)
    : events_(std::move(events)), global_events_(std::move(global_events)) {}

FsmManager::Created FsmManager::create() {
    auto [events_tx, events_rx] = runtime::mpsc::channel<states::types::FsmEventPayload>(EVENT_QUEUE_CAPACITY);
    // Nothing subscribes: the receiver made with the channel goes at once.
    auto global = runtime::broadcast<states::types::GlobalEvent>(GLOBAL_EVENT_CAPACITY).first;
    return {std::make_shared<FsmManager>(std::move(events_tx), std::move(global)), std::move(events_rx)};
}

void FsmManager::register_machines() {
    // The write lock is held until the function returns, so readers see either none or all of the
    // machines put in by this call.
    auto map = machines_.write();
    if (!map) return;
    auto put = [&](std::string id, AnyInterpreter machine) {
        (*map)->insert_or_assign(std::move(id), std::move(machine));
    };
    put("app", AnyInterpreter(states::machines::create_app_lifecycle_fsm()));
    put("project_io", AnyInterpreter(states::machines::create_project_io_fsm()));
    put("editor", AnyInterpreter(states::machines::create_editor_fsm()));
    put("ui_panel", AnyInterpreter(states::machines::create_ui_panel_fsm()));
    put("auto_export", AnyInterpreter(states::machines::create_auto_export_fsm()));
}

Result<std::string> FsmManager::start_fsm(shell::AppHandle& app, std::string_view id) {
    ChangeRecord change{std::string(id), {}, {}};
    {
        // The block ends the lock before report and sync_children; the latter takes the same lock
        // again.
        auto map = machines_.write();
        if (!map) return err(map.error());
        auto it = (*map)->find(change.fsm_id);
        if (it == (*map)->end()) return not_found(id);
        // A running machine returns before the report and the sync, so its children are left as
        // they are.
        if (it->second.is_running()) return it->second.current_state();
        change.from = it->second.current_state();
        change.to = it->second.start();
    }
    report(app, {change});
    if (auto synced = sync_children(app, id, change.to); !synced) return err(synced.error());
    return change.to;
}

Result<void> FsmManager::send_event(std::string_view id, std::string_view event, std::string_view source) {
    {
        // Counted before the send, because the actor may take and finish the event before send()
        // returns. Counting afterwards could lower an unsigned 0 and wrap it round.
        std::lock_guard lock(unfinished_mutex_);
        ++unfinished_;
    }
    auto sender = events_;
    auto sent = sender.send(states::types::FsmEventPayload{std::string(id), std::string(event), std::string(source)});
    // An event that was not sent never reaches the actor, so its count is taken back here;
    // otherwise wait_for_sent_events would run to its limit.
    if (!sent) event_finished();
    return sent;
}

void FsmManager::event_finished() {
    {
        std::lock_guard lock(unfinished_mutex_);
        --unfinished_;
    }
    // The waiters wake for each finished event and test the count themselves, so a wake-up before
    // zero does no harm.
    all_finished_.notify_all();
}

std::size_t FsmManager::wait_for_sent_events(std::chrono::milliseconds limit) const {
    std::unique_lock lock(unfinished_mutex_);
    // The result of the wait is not needed: the lock is held again afterwards, and the count is 0
    // on success or what is left at the limit.
    all_finished_.wait_for(lock, limit, [&] { return unfinished_ == 0; });
    return unfinished_;
}

std::optional<std::string> FsmManager::get_state(std::string_view id) const {
    auto map = machines_.read();
    if (!map) return std::nullopt;
    auto it = (*map)->find(std::string(id));
    if (it == (*map)->end()) return std::nullopt;
    return it->second.current_state();
}

Result<std::string> FsmManager::send_event_immediate(shell::AppHandle& app, std::string_view id, std::string_view event,
                                                     std::string_view source) {
    ChangeRecord change{std::string(id), {}, {}};
    {
        auto map = machines_.write();
        if (!map) return err(map.error());
        auto it = (*map)->find(change.fsm_id);
        if (it == (*map)->end()) return not_found(id);
        change.from = it->second.current_state();
        // A refused event leaves here with nothing reported. An accepted one is reported and
        // synced even when the new state equals the old.
        auto to = it->second.send(source, event);
        if (!to) return err(to.error());
        change.to = std::move(*to);
    }
    // A later error from sync_children does not undo the event: the machine has already changed
    // and the change has been reported.
    report(app, {change});
    if (auto synced = sync_children(app, id, change.to); !synced) return err(synced.error());
    return change.to;
}

Result<void> FsmManager::sync_children(shell::AppHandle& app, std::string_view parent_id, std::string_view new_state) {
    std::vector<ChangeRecord> started;
    std::vector<ChangeRecord> stopped;
    {
        auto map = machines_.write();
        if (!map) return err(map.error());
        for (const auto& row : states::machines::FSM_HIERARCHY) {
            // Only direct children are matched here; lower levels are reached through
            // stop_descendants_locked when a child stops.
            if (row.parent != parent_id) continue;
            auto it = (*map)->find(std::string(row.child));
            if (it == (*map)->end()) continue;
            AnyInterpreter& child = it->second;
            if (should_run(row, new_state)) {
                // A child that may run in both the old and the new parent state keeps its current
                // state and is not restarted.
                if (child.is_running()) continue;
                std::string from = child.current_state();
                std::string to = child.start();
                started.push_back({std::string(row.child), std::move(from), std::move(to)});
            } else if (child.is_running()) {
                std::string from = child.current_state();
                // The child stops before its own descendants, and the records keep that order. The
                // parent's id goes along as the source of each stop.
                child.stop(parent_id);
                stopped.push_back({std::string(row.child), std::move(from), "stopped"});
                if (auto below = stop_descendants_locked(**map, row.child, stopped, parent_id); !below)
                    return err(below.error());
            }
        }
    }
    // Starts and stops were collected apart, so joining them here puts the starts first even when
    // a row further up stopped a child. The lock is already released.
    started.insert(started.end(), std::make_move_iterator(stopped.begin()), std::make_move_iterator(stopped.end()));
    report(app, started);
    return {};
}

Result<void> FsmManager::stop_descendants_locked(MachineMap& machines, std::string_view parent_id,
                                                 std::vector<ChangeRecord>& records, std::string_view source) {
    for (const auto& row : states::machines::FSM_HIERARCHY) {
        if (row.parent != parent_id) continue;
        auto it = machines.find(std::string(row.child));
        if (it == machines.end()) continue;
        if (it->second.is_running()) {
            std::string from = it->second.current_state();
            it->second.stop(source);
            records.push_back({std::string(row.child), std::move(from), "stopped"});
        }
        // The descent goes on below a child that is not running, so a running grandchild is still
        // stopped. It ends where no row names the child as a parent, which needs a hierarchy
        // without cycles.
        if (auto below = stop_descendants_locked(machines, row.child, records, source); !below) return below;
    }
    return {};
}

void FsmManager::report(shell::AppHandle& app, const std::vector<ChangeRecord>& records) const {
    // The runner is looked up once per batch and kept alive by this pointer for the whole loop.
    // When none is managed, the changes are still reported, without switching trees.
    auto runner = app.try_state<trees::TreeRunner>();
    for (const auto& record : records)
        actor::handle_state_change(app, runner.get(), record.fsm_id, record.from, record.to);
}

}  // namespace app_fsm
