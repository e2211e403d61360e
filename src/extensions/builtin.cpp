/*
 * Supplies an empty extension list, so the application handle goes unused.
 */
#include "extensions/builtin.hpp"

namespace extensions {

std::vector<std::unique_ptr<Extension>> builtin_extensions(shell::AppHandle&) { return {}; }

}  // namespace extensions
