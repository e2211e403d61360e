// What every step of a tree node receives: the tree's cancellation token, the one shared
// blackboard and the tree's command context (machine events, auto-save requests, the
// writing-rhythm service and the background task manager).
#pragma once
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "json/value_fwd.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/mpsc.hpp"
#include "util/result.hpp"

namespace shell {
class AppHandle;
}
namespace background {
class BackgroundTaskManager;
}
namespace writing_rhythm {
class WritingRhythmManager;
}

namespace behavior_tree::core {

// A machine event sent by a tree node; the bridge task hands it to the machine manager.
struct BtFsmEvent {
    std::string fsm_id;
    std::string event;
    std::string source;

    bool operator==(const BtFsmEvent&) const = default;
};

using BtFsmEventSender = runtime::mpsc::Sender<BtFsmEvent>;

// Keys to JSON values; written by the node save command, kept for the trees.
class Blackboard {
public:
    Blackboard();
    ~Blackboard();
    Blackboard(const Blackboard&) = delete;
    Blackboard& operator=(const Blackboard&) = delete;

    // Replaces any earlier value of the key.
    void set(std::string_view key, json::Value value);
    // The value last written under the key.
    std::optional<json::Value> get(std::string_view key) const;

private:
    struct Entries;
    mutable std::shared_mutex mutex_;
    std::unique_ptr<Entries> entries_;
};

// Shared by the nodes of one tree run and the tasks they start; safe from any thread.
struct CommandContext {
    std::weak_ptr<shell::AppHandle> app_handle;  // empty or expired: no handle
    std::shared_ptr<writing_rhythm::WritingRhythmManager> wr_manager;
    std::shared_ptr<background::BackgroundTaskManager> task_manager;
    std::optional<BtFsmEventSender> fsm_tx;

    // Queues the event with the source "BehaviorTree"; never waits, never fails: without a
    // sender, or once the receiving end is gone, the event is dropped.
    void send_fsm_event(std::string_view fsm_id, std::string_view event) const;
    // Asks the UI to save now ("trigger-auto-save", null payload); does not wait for it.
    Result<void> trigger_auto_save() const;
};

inline constexpr std::string_view BT_EVENT_SOURCE = "BehaviorTree";

struct BtContext {
    runtime::CancellationToken cancel;
    std::shared_ptr<Blackboard> blackboard;
    std::shared_ptr<CommandContext> command;
};

}  // namespace behavior_tree::core
