/*
 * Refuses ids that could name something other than an entry directly inside a folder, and joins
 * accepted ones to that folder.
 */
#include "util/path_component.hpp"

#include <fmt/format.h>

namespace util {

Result<void> check_path_component(std::string_view id, std::string_view what) {
    if (id.empty()) return err(fmt::format("invalid {}: it is empty", what));
    // System calls end a path at the NUL, so "a\0b" would reach the file "a".
    if (id.find('\0') != std::string_view::npos)
        return err(fmt::format("invalid {}: it must not contain a NUL character", what));
    if (id.find_first_of("/\\") != std::string_view::npos)
        return err(fmt::format("invalid {} `{}`: it must not contain \"/\" or \"\\\"", what, id));
    if (id == "." || id == "..") return err(fmt::format("invalid {} `{}`: \".\" and \"..\" are not names", what, id));
    return {};
}

// Only id is checked; suffix is appended as it is and must hold no separator.
Result<std::filesystem::path> child_path(const std::filesystem::path& folder, std::string_view id,
                                         std::string_view suffix, std::string_view what) {
    if (auto ok = check_path_component(id, what); !ok) return std::unexpected(ok.error());
    std::string name(id);
    name += suffix;
    return folder / name;
}

}  // namespace util
