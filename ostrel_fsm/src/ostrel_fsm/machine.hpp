// Machine<S, E, C>: one finite-state machine over a state enumeration S, an event enumeration E
// (see vocabulary.hpp) and a context record C that its actions and guards work on.
//
//   start()              enters the initial state (also from a running machine, without exit
//                        actions); returns its name
//   stop(source)         leaves the current state; returns its name, or "stopped" if there was none
//   send(source, event)  takes the current state's transition for the event text; returns the new
//                        state's name, or the message of the first check that refused it
//
// Besides its state a machine keeps when that state was entered, the source of the last change
// (at most its first MAX_SOURCE_CHARS characters, source.hpp) and the budget of the current
// state. Every step is reported to the trace hook (trace.hpp).
// A machine has no lock: its owner serialises the changing operations against the reading ones.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel_fsm/budget.hpp"
#include "ostrel_fsm/clock.hpp"
#include "ostrel_fsm/definition.hpp"
#include "ostrel_fsm/result.hpp"
#include "ostrel_fsm/send_errors.hpp"
#include "ostrel_fsm/shared_fn.hpp"
#include "ostrel_fsm/source.hpp"
#include "ostrel_fsm/status.hpp"
#include "ostrel_fsm/telemetry.hpp"
#include "ostrel_fsm/trace.hpp"
#include "ostrel_fsm/vocabulary.hpp"

namespace ostrel_fsm {

// One outgoing edge of a state.
template <class S, class C>
struct Transition {
    std::vector<Action<C>> actions;  // between the source's exit and the target's entry actions
    std::optional<Duration> budget;  // the target state's budget; none clears the previous one
    std::optional<Guard<C>> guard;   // false refuses the event before anything changes
    S target;
};

// One state of the table. A state without a node can be entered but refuses every event.
template <class S, class E, class C>
struct StateNode {
    std::vector<Action<C>> on_entry;  // each time the state is entered, also from itself
    std::vector<Action<C>> on_exit;   // each time it is left, also to itself and by stop
    std::map<E, Transition<S, C>> transitions;
};

template <StateEnum S, EventEnum E, class C>
class Machine {
public:
    using State = S;
    using Event = E;
    using Context = C;
    using StateTable = std::map<S, StateNode<S, E, C>>;

    Machine(std::string id, StateTable states, S initial, C context = C{})
        : id_(std::move(id)),
          states_(std::move(states)),
          initial_(initial),
          context_(std::move(context)),
          state_entered_at_(now()) {}

    std::string start() {
        const std::string initial(state_name(initial_));
        state_entered_at_ = now();
        last_source_ = "system";
        budget_.reset();
        emit_trace({FsmLifecycleEvent::Started{id_, initial}});
        if (const auto* node = find_node(initial_)) run(node->on_entry);
        current_ = initial_;
        status_ = MachineStatus::Running;
        emit_trace({FsmLifecycleEvent::StateChanged{id_, "unstarted", initial, std::nullopt, "system"}});
        return initial;
    }

    std::string stop(std::string_view given) {
        const std::string source = kept_source(given);
        // Only a running machine is in a state; an unstarted or stopped one reports "unstarted".
        const std::optional<S> left = std::exchange(current_, std::nullopt);
        std::string from = "unstarted";
        if (left) {
            from = state_name(*left);
            emit_trace({FsmLifecycleEvent::Stopping{id_, from, source}});
            if (const auto* node = find_node(*left)) run(node->on_exit);
        }
        status_ = MachineStatus::Stopped;
        last_source_ = source;
        state_entered_at_ = now();
        budget_.reset();
        emit_trace({FsmLifecycleEvent::StateChanged{id_, from, "stopped", std::nullopt, source}});
        return left ? from : "stopped";
    }

    Result<std::string> send(std::string_view source, std::string_view received) {
        const std::optional<E> event = parse_event(std::type_identity<E>{}, received);
        if (!event) return std::unexpected(send_errors::invalid_event(received));
        if (status_ != MachineStatus::Running) return std::unexpected(send_errors::not_running(id_, status_));
        // Status and state are two fields; a running machine without a state would be a fault here.
        if (!current_) return std::unexpected(send_errors::not_started());
        const auto* node = find_node(*current_);
        if (node == nullptr) return std::unexpected(send_errors::state_not_found(state_name(*current_)));
        const auto found = node->transitions.find(*event);
        if (found == node->transitions.end())
            return std::unexpected(send_errors::no_transition(event_member_name(*event), state_name(*current_)));
        const Transition<S, C>& transition = found->second;
        if (transition.guard && !(*transition.guard)(std::as_const(context_)))
            return std::unexpected(send_errors::guard_failed(event_member_name(*event), state_name(*current_)));

        const std::string from(state_name(*current_));
        const std::string to(state_name(transition.target));
        const std::string text(event_text(*event));
        const std::string src = kept_source(source);
        emit_trace({FsmLifecycleEvent::TransitionStarted{id_, from, text, src}});
        run(node->on_exit);
        emit_trace({FsmLifecycleEvent::StateExited{id_, from, to, text, src}});
        run(transition.actions);
        emit_trace({FsmLifecycleEvent::StateEntering{id_, to, text, src}});
        if (const auto* target = find_node(transition.target)) run(target->on_entry);
        state_entered_at_ = now();
        last_source_ = src;
        budget_ = transition.budget;
        current_ = transition.target;
        emit_trace({FsmLifecycleEvent::StateChanged{id_, from, to, text, src}});
        return to;
    }

    // "unstarted" before the first start, "stopped" after a stop, else the current state's name.
    std::string current_state() const {
        if (status_ == MachineStatus::Running && current_) return std::string(state_name(*current_));
        return status_ == MachineStatus::Stopped ? "stopped" : "unstarted";
    }

    const std::string& id() const { return id_; }
    bool is_running() const { return status_ == MachineStatus::Running; }
    BudgetStatus budget_status() const { return measure_budget(state_entered_at_, budget_, now()); }

    std::string telemetry() const {
        std::optional<std::string_view> state;
        if (current_) state = state_name(*current_);
        std::optional<std::string_view> source;
        if (last_source_) source = *last_source_;
        return telemetry_line({id_, status_, state, source, budget_status().elapsed_secs, budget_});
    }

    // States with a node and their transitions, in the tables' order (the enumerations' order).
    FsmDefinition definition() const {
        FsmDefinition out{.id = id_, .initial = std::string(state_name(initial_)), .states = {}, .transitions = {}};
        for (const auto& [state, node] : states_) {
            out.states.emplace_back(state_name(state));
            for (const auto& [event, transition] : node.transitions)
                out.transitions.push_back({std::string(state_name(state)), std::string(event_member_name(event)),
                                           std::string(state_name(transition.target))});
        }
        return out;
    }

    const StateTable& states() const { return states_; }
    S initial() const { return initial_; }
    const C& context() const { return context_; }
    const std::optional<std::string>& last_source() const { return last_source_; }
    Instant state_entered_at() const { return state_entered_at_; }
    std::optional<Duration> budget() const { return budget_; }
    MachineStatus status() const { return status_; }
    std::optional<S> current() const { return current_; }

private:
    const StateNode<S, E, C>* find_node(S state) const {
        const auto found = states_.find(state);
        return found == states_.end() ? nullptr : &found->second;
    }

    void run(const std::vector<Action<C>>& actions) {
        for (const auto& action : actions) action(context_);
    }

    std::string id_;
    StateTable states_;
    S initial_;
    C context_;
    std::optional<std::string> last_source_;
    Instant state_entered_at_;
    std::optional<Duration> budget_;
    MachineStatus status_ = MachineStatus::Unstarted;
    std::optional<S> current_;
};

}  // namespace ostrel_fsm
