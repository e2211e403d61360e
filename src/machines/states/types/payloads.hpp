// The records that travel through the machine manager's channels.
#pragma once
#include <optional>
#include <string>

namespace states::types {

// One event waiting in the manager's queue.
struct FsmEventPayload {
    std::string fsm_id;
    std::string event;                  // an event text, parsed by the machine it is sent to
    std::optional<std::string> source;  // read as "unknown" when absent
    bool operator==(const FsmEventPayload&) const = default;
};

// The item type of the manager's broadcast channel; nothing publishes or subscribes to it.
struct GlobalEvent {
    std::string fsm_id;
    std::string name;
    std::optional<std::string> detail;
    bool operator==(const GlobalEvent&) const = default;
};

}  // namespace states::types
