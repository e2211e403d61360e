/*
 * Gives tree nodes a shared key-value store and the means to reach the rest of the application.
 * The store is guarded by a reader-writer lock, so reads can run side by side.
 */
#include "behavior_tree/core/context.hpp"

#include <mutex>
#include <unordered_map>

#include "ipc/events.hpp"
#include "json/value.hpp"
#include "shell/app_handle.hpp"

namespace behavior_tree::core {

struct Blackboard::Entries {
    std::unordered_map<std::string, json::Value> values;
};

Blackboard::Blackboard() : entries_(std::make_unique<Entries>()) {}

// Defined here, where Entries is a complete type, as the owning pointer needs that to delete it.
Blackboard::~Blackboard() = default;

void Blackboard::set(std::string_view key, json::Value value) {
    std::unique_lock lock(mutex_);
    entries_->values.insert_or_assign(std::string(key), std::move(value));
}

std::optional<json::Value> Blackboard::get(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto it = entries_->values.find(std::string(key));
    if (it == entries_->values.end()) return std::nullopt;
    // Returns a copy made under the lock, so a later set cannot change what the caller holds.
    return it->second;
}

void CommandContext::send_fsm_event(std::string_view fsm_id, std::string_view event) const {
    if (!fsm_tx) return;
    // Copied so that concurrent senders of one context never share a sender object.
    BtFsmEventSender sender = *fsm_tx;
    (void)sender.send(BtFsmEvent{std::string(fsm_id), std::string(event), std::string(BT_EVENT_SOURCE)});
}

Result<void> CommandContext::trigger_auto_save() const {
    // The locked pointer keeps the application alive during the emit.
    auto app = app_handle.lock();
    if (!app) return err("AppHandle is missing");
    return app->emit(ipc::events::TRIGGER_AUTO_SAVE, json::Value(nullptr));
}

}  // namespace behavior_tree::core
