// The project texts that commands, start-up and the machine actor share as managed state.
// Each starts empty and carries its own lock.
#pragma once
#include <optional>
#include <string>

#include "runtime/guarded.hpp"

namespace app_fsm {

// A project path to open once the UI asks for it (command line, files opened).
struct StartupPendingPath {
    runtime::Guarded<std::optional<std::string>> path;
};

// The folder of the open project.
struct ActiveProjectPath {
    runtime::Guarded<std::optional<std::string>> path;
};

// The bind the UI shows.
struct ActiveBindId {
    runtime::Guarded<std::optional<std::string>> bind_id;
};

}  // namespace app_fsm
