// The source a machine keeps of its last change: who asked for it ("UI", "BehaviorTree",
// "system", a parent machine's id). A sender may pass any text; a long one would be copied into
// every trace, telemetry line and snapshot that shows the machine, so only its start is kept.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel_fsm {

inline constexpr std::size_t MAX_SOURCE_CHARS = 256;

// The first MAX_SOURCE_CHARS characters of the source, cut between UTF-8 sequences.
std::string kept_source(std::string_view source);

}  // namespace ostrel_fsm
