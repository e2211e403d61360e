/*
 * Turns lifecycle events into named text fields and passes them to one hook shared by the process.
 * The variant's active alternative selects a fields_of overload, which lists that struct's fields
 * as views; they point into the event's strings, so the list must not outlive the event. The hook
 * sits behind an atomic pointer, which installing fills once and emitting reads; while it is null,
 * emitting does nothing.
 */
#include "ostrel_fsm/trace.hpp"

#include <atomic>
#include <memory>

namespace ostrel_fsm {
namespace {

// Set at most once and never released, so a reader needs no lock once it has the pointer.
std::atomic<const TraceHook*> TRACE_HOOK{nullptr};

using Ev = FsmLifecycleEvent;

std::vector<TraceField> fields_of(const Ev::Started& e) {
    return {{"machine_id", e.machine_id}, {"initial", e.initial}};
}

std::vector<TraceField> fields_of(const Ev::Stopping& e) {
    return {{"machine_id", e.machine_id}, {"state", e.state}, {"source", e.source}};
}

std::vector<TraceField> fields_of(const Ev::TransitionStarted& e) {
    return {{"machine_id", e.machine_id}, {"from", e.from}, {"event", e.event}, {"source", e.source}};
}

std::vector<TraceField> fields_of(const Ev::StateExited& e) {
    return {{"machine_id", e.machine_id}, {"from", e.from}, {"to", e.to}, {"event", e.event}, {"source", e.source}};
}

std::vector<TraceField> fields_of(const Ev::StateEntering& e) {
    return {{"machine_id", e.machine_id}, {"to", e.to}, {"event", e.event}, {"source", e.source}};
}

std::vector<TraceField> fields_of(const Ev::StateChanged& e) {
    std::optional<std::string_view> event;
    if (e.event) event = *e.event;
    return {{"machine_id", e.machine_id}, {"from", e.from}, {"to", e.to}, {"event", event}, {"source", e.source}};
}

}  // namespace

std::string_view variant_name(const FsmLifecycleEvent& event) {
    static constexpr std::string_view NAMES[] = {"Started",     "Stopping",      "TransitionStarted",
                                                 "StateExited", "StateEntering", "StateChanged"};
    // The names must keep the order of the variant's alternatives: a StateExited has index 3 and
    // reads the fourth entry.
    return NAMES[event.value.index()];
}

std::vector<TraceField> trace_fields(const FsmLifecycleEvent& event) {
    return std::visit([](const auto& e) { return fields_of(e); }, event.value);
}

void set_trace_hook(TraceHook hook) {
    // An empty hook returns here and so does not use up the single slot.
    if (!hook) return;
    auto candidate = std::make_unique<const TraceHook>(std::move(hook));
    const TraceHook* empty = nullptr;
    // The exchange succeeds only while the slot is null; otherwise candidate keeps ownership and
    // frees the rejected hook. Its release half pairs with the acquire load in emit_trace, so a
    // reader that sees the pointer sees a finished hook.
    if (TRACE_HOOK.compare_exchange_strong(empty, candidate.get(), std::memory_order_acq_rel))
        static_cast<void>(candidate.release());  // the slot owns it now
}

void emit_trace(FsmLifecycleEvent event) {
    if (const TraceHook* hook = TRACE_HOOK.load(std::memory_order_acquire)) (*hook)(event);
}

}  // namespace ostrel_fsm
