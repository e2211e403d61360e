// The typed descriptions of the machine, behaviour-tree and diagnostic types, and of the ten
// commands the UI bindings are generated for. Nothing at run time reads them.
#pragma once
#include <vector>

#include "typed_bindings/description.hpp"

namespace commands::debug {

// The ten command descriptions in their fixed order; registers every named type they reach.
std::vector<typed_bindings::CommandDescription> collect_debug_command_types(typed_bindings::TypeCollection& types);

}  // namespace commands::debug
