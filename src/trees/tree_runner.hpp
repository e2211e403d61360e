// What machine state changes do to the behaviour trees: the extension runner implements this
// and is managed under this type. Without one, state changes switch no trees.
#pragma once
#include <string_view>

#include "states/types/state_key.hpp"

namespace trees {

class TreeRunner {
public:
    virtual ~TreeRunner() = default;
    // Cancels the tree running for the machine, if any, and waits (at most 3 s) for it to end.
    virtual void stop_tree(std::string_view fsm_id) = 0;
    // Starts the tree registered for the state, if any.
    virtual void start_tree(const states::types::StateKey& key) = 0;
    // Cancels every tree and background job and waits (at most 3 s) until none is active.
    virtual void shutdown() = 0;
};

}  // namespace trees
