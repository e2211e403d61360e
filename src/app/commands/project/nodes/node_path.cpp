/*
 * Cuts the node id out of a path relative to the project and refuses paths of another shape.
 */
#include "commands/project/nodes/node_path.hpp"

#include <fmt/format.h>

namespace commands::project::nodes {

Result<std::string> node_id_from_path(std::string_view rel_path) {
    constexpr std::string_view prefix = "nodes/";
    constexpr std::string_view suffix = ".json";
    // The size test keeps the subtraction below from wrapping. "nodes/abc.json" has 14 characters,
    // and 14 - 6 - 5 leaves the 3 of "abc".
    if (rel_path.size() >= prefix.size() + suffix.size() && rel_path.starts_with(prefix) &&
        rel_path.ends_with(suffix)) {
        auto id = rel_path.substr(prefix.size(), rel_path.size() - prefix.size() - suffix.size());
        // A deeper path such as "nodes/a/b.json" is refused.
        if (id.find('/') == std::string_view::npos) return std::string(id);
    }
    return err(fmt::format("Invalid node path format: {}", rel_path));
}

}  // namespace commands::project::nodes
