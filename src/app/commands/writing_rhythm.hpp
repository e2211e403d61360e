// The writing-rhythm engine: the UI's key and edit events, flushes, history and status.
#pragma once
#include <cstdint>
#include <vector>

#include "ipc/command_row.hpp"

namespace commands::writing_rhythm {

// The most keys one wr_push_key call feeds to the engine.
inline constexpr std::int32_t MAX_KEYS_PER_CALL = 1000;

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::writing_rhythm
