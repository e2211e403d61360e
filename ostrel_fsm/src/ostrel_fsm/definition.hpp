// FsmDefinition: what a machine is made of, without its behaviour: the states that have a node,
// and every transition of those states grouped by source state. Transitions name the event by
// its member name (LoadStart), not by its event text.
#pragma once
#include <string>
#include <vector>

namespace ostrel_fsm {

struct TransitionInfo {
    std::string from;
    std::string event;
    std::string to;
    bool operator==(const TransitionInfo&) const = default;
};

struct FsmDefinition {
    std::string id;
    std::string initial;
    std::vector<std::string> states;
    std::vector<TransitionInfo> transitions;

    // One compact object: {"id":…,"initial":…,"states":[…],"transitions":[{"from","event","to"}…]}.
    std::string to_json() const;
    bool operator==(const FsmDefinition&) const = default;
};

}  // namespace ostrel_fsm
