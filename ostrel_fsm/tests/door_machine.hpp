// A small machine for the engine's tests. Its actions write into a journal that the recording
// trace hook shares, so one list shows actions and trace events in the order they happened.
//
//   Idle   --BEGIN (10s budget)-->      Busy
//   Busy   --REFRESH (1.5s budget)-->   Busy
//   Busy   --FINISH-->                  Done     (no node: refuses everything)
//   Busy   --LOCK [unlocked]-->         Locked   (a node without transitions)
#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ostrel_fsm/machine.hpp"
#include "ostrel_fsm/trace.hpp"

namespace door {

using namespace std::chrono_literals;

enum class DoorState { Idle, Busy, Locked, Done };
enum class DoorEvent { Begin, Refresh, Finish, Lock };

inline std::string_view state_name(DoorState s) {
    static constexpr std::array<std::string_view, 4> NAMES{"Idle", "Busy", "Locked", "Done"};
    return NAMES[static_cast<std::size_t>(s)];
}

inline constexpr std::array<std::string_view, 4> EVENT_TEXTS{"BEGIN", "REFRESH", "FINISH", "LOCK"};
inline constexpr std::array<std::string_view, 4> EVENT_MEMBERS{"Begin", "Refresh", "Finish", "Lock"};

inline std::string_view event_text(DoorEvent e) { return EVENT_TEXTS[static_cast<std::size_t>(e)]; }
inline std::string_view event_member_name(DoorEvent e) { return EVENT_MEMBERS[static_cast<std::size_t>(e)]; }
inline std::optional<DoorEvent> parse_event(std::type_identity<DoorEvent>, std::string_view text) {
    for (std::size_t i = 0; i < EVENT_TEXTS.size(); ++i)
        if (EVENT_TEXTS[i] == text) return static_cast<DoorEvent>(i);
    return std::nullopt;
}

using Journal = std::vector<std::string>;

struct DoorContext {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    int entries = 0;
    bool unlocked = false;
    bool operator==(const DoorContext&) const = default;
};

using DoorMachine = ostrel_fsm::Machine<DoorState, DoorEvent, DoorContext>;

inline ostrel_fsm::Action<DoorContext> note(std::string text) {
    return [text](DoorContext& c) { c.journal->push_back(text); };
}

inline ostrel_fsm::StateNode<DoorState, DoorEvent, DoorContext> node_named(std::string_view name) {
    ostrel_fsm::StateNode<DoorState, DoorEvent, DoorContext> node;
    node.on_entry = {note("enter " + std::string(name)), [](DoorContext& c) { ++c.entries; }};
    node.on_exit = {note("exit " + std::string(name))};
    return node;
}

inline DoorMachine make_door(DoorContext context = {}) {
    DoorMachine::StateTable states;
    states[DoorState::Idle] = node_named("Idle");
    states[DoorState::Idle].transitions[DoorEvent::Begin] = {
        .actions = {note("act BEGIN")}, .budget = 10s, .guard = {}, .target = DoorState::Busy};
    auto& busy = states[DoorState::Busy] = node_named("Busy");
    busy.transitions[DoorEvent::Lock] = {.actions = {},
                                         .budget = {},
                                         .guard = [](const DoorContext& c) { return c.unlocked; },
                                         .target = DoorState::Locked};
    busy.transitions[DoorEvent::Finish] = {.actions = {}, .budget = {}, .guard = {}, .target = DoorState::Done};
    busy.transitions[DoorEvent::Refresh] = {
        .actions = {note("act REFRESH")}, .budget = 1500ms, .guard = {}, .target = DoorState::Busy};
    states[DoorState::Locked] = node_named("Locked");
    return DoorMachine("door", std::move(states), DoorState::Idle, std::move(context));
}

// The one trace hook of the test process: it appends each event, as a line of its field values
// ("-" for an absent event), to the journal the current test points it at.
class Recorder {
public:
    static void install() {
        ostrel_fsm::set_trace_hook([](const ostrel_fsm::FsmLifecycleEvent& event) {
            std::lock_guard lock(mutex());
            if (sink()) sink()->push_back(describe(event));
        });
    }

    static void record_into(std::shared_ptr<Journal> journal) {
        std::lock_guard lock(mutex());
        sink() = std::move(journal);
    }

    static std::string describe(const ostrel_fsm::FsmLifecycleEvent& event) {
        std::string line(ostrel_fsm::variant_name(event));
        for (const auto& [name, value] : ostrel_fsm::trace_fields(event)) {
            line += ' ';
            line += value ? *value : "-";
        }
        return line;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::shared_ptr<Journal>& sink() {
        static std::shared_ptr<Journal> s;
        return s;
    }
};

}  // namespace door
