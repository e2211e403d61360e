// The typed descriptions of the machine, behaviour-tree and diagnostic types, and of ten
// commands, kept beside the suite that reads them: nothing at run time does, and the page is
// typed by its generated table of the rows (ui/src/ipc/rows.gen.ts).
#pragma once
#include <vector>

#include "commands/typed_bindings/description.hpp"

namespace commands::debug {

// The ten command descriptions in their fixed order; registers every named type they reach.
std::vector<typed_bindings::CommandDescription> collect_debug_command_types(typed_bindings::TypeCollection& types);

}  // namespace commands::debug
