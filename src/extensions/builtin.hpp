// The extensions the application ships with, in load order, for ExtensionLoader::build_registry.
#pragma once
#include <memory>
#include <vector>

#include "extensions/extension.hpp"

namespace extensions {

// None yet: the writing-rhythm extension joins this list with its engine.
std::vector<std::unique_ptr<Extension>> builtin_extensions(shell::AppHandle& app);

}  // namespace extensions
