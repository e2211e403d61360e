// The extensions the application ships with, in load order, for ExtensionLoader::build_registry.
#pragma once
#include <memory>
#include <vector>

#include "extensions/extension.hpp"

namespace writing_rhythm {

// The writing-rhythm extension, with the managed writing-rhythm manager.
std::vector<std::unique_ptr<extensions::Extension>> builtin_extensions(shell::AppHandle& app);

}  // namespace writing_rhythm
