// The flag of the orderly exit, apart from the exit commands: the run-event handler, the node
// probe and the writing rhythm's exit-save node read it from layers below the commands.
#pragma once
#include <atomic>

namespace writing_rhythm {

// Set once by the first orderly exit (or orderly restart); never reset.
inline std::atomic<bool> EXIT_IN_PROGRESS{false};

}  // namespace writing_rhythm
