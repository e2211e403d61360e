// The sample project's novel, built into the executable.
#pragma once
#include <string_view>

namespace sample_project {

// The embedded sample novel "終点行き" (UTF-8, line feeds only).
std::string_view sample_manuscript();

}  // namespace sample_project
