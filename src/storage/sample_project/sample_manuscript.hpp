// The sample project's novel, built into the executable.
#pragma once
#include <string_view>

namespace builtin::project::simulator {

// The embedded sample novel "終点行き" (UTF-8, line feeds only).
std::string_view sample_manuscript();

}  // namespace builtin::project::simulator
