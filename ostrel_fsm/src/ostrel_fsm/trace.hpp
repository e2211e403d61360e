// Trace events: every step of a machine's life, handed to one process-wide hook.
//
//   set_trace_hook(hook)   installs the hook if none is installed yet; a later hook is discarded
//   emit_trace(event)      calls the installed hook, if any, with the event
// The hook runs on the thread of the machine operation that emitted the event.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel_fsm {

// State fields carry state names, `event` the event's display text, `source` the caller's text.
struct FsmLifecycleEvent {
    // By start, before the entry actions of the initial state.
    struct Started {
        std::string machine_id;
        std::string initial;
        bool operator==(const Started&) const = default;
    };
    // By stop of a machine that is in a state, before that state's exit actions.
    struct Stopping {
        std::string machine_id;
        std::string state;
        std::string source;
        bool operator==(const Stopping&) const = default;
    };
    // By send, once every check passed, before the exit actions.
    struct TransitionStarted {
        std::string machine_id;
        std::string from;
        std::string event;
        std::string source;
        bool operator==(const TransitionStarted&) const = default;
    };
    // By send, after the exit actions, before the transition's actions.
    struct StateExited {
        std::string machine_id;
        std::string from;
        std::string to;
        std::string event;
        std::string source;
        bool operator==(const StateExited&) const = default;
    };
    // By send, after the transition's actions, before the entry actions.
    struct StateEntering {
        std::string machine_id;
        std::string to;
        std::string event;
        std::string source;
        bool operator==(const StateEntering&) const = default;
    };
    // The last step of start (from "unstarted"), of stop (to "stopped") and of a successful send;
    // only a send has an event.
    struct StateChanged {
        std::string machine_id;
        std::string from;
        std::string to;
        std::optional<std::string> event;
        std::string source;
        bool operator==(const StateChanged&) const = default;
    };

    std::variant<Started, Stopping, TransitionStarted, StateExited, StateEntering, StateChanged> value;
    bool operator==(const FsmLifecycleEvent&) const = default;
};

// The variant's name: "Started", "Stopping", "TransitionStarted", ...
std::string_view variant_name(const FsmLifecycleEvent& event);

// The variant's fields by name, in declaration order; an absent event has no value.
using TraceField = std::pair<std::string_view, std::optional<std::string_view>>;
std::vector<TraceField> trace_fields(const FsmLifecycleEvent& event);

using TraceHook = std::function<void(const FsmLifecycleEvent&)>;

void set_trace_hook(TraceHook hook);

void emit_trace(FsmLifecycleEvent event);

}  // namespace ostrel_fsm
