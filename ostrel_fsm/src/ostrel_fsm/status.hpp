#pragma once
#include <string_view>

namespace ostrel_fsm {

enum class MachineStatus { Unstarted, Running, Stopped };

// The member's name, as messages and telemetry print it.
constexpr std::string_view status_name(MachineStatus status) {
    switch (status) {
        case MachineStatus::Unstarted: return "Unstarted";
        case MachineStatus::Running: return "Running";
        case MachineStatus::Stopped: return "Stopped";
    }
    return "Unstarted";
}

}  // namespace ostrel_fsm
