// The two shapes of the application machines' tables. No state has entry or exit actions and no
// transition has actions or a guard; a transition is its target and the target's budget.
#pragma once
#include <initializer_list>
#include <optional>
#include <utility>

#include "ostrel_fsm/clock.hpp"

namespace states::machines {

template <class M>
struct Edge {
    typename M::State from;
    typename M::Event event;
    typename M::State to;
    std::optional<ostrel_fsm::Duration> budget;
};

// A node for every state that an edge leaves, holding its edges.
template <class M>
typename M::StateTable table_of(std::initializer_list<Edge<M>> edges) {
    typename M::StateTable states;
    for (const auto& edge : edges)
        states[edge.from].transitions[edge.event] = {
            .actions = {}, .budget = edge.budget, .guard = {}, .target = edge.to};
    return states;
}

// Each event leads to its state from every state, itself included, without budget; the states
// are the events' targets.
template <class M>
typename M::StateTable every_state_to(std::initializer_list<std::pair<typename M::Event, typename M::State>> targets) {
    typename M::StateTable states;
    for (const auto& from : targets) {
        auto& node = states[from.second];
        for (const auto& [event, to] : targets)
            node.transitions[event] = {.actions = {}, .budget = {}, .guard = {}, .target = to};
    }
    return states;
}

}  // namespace states::machines
