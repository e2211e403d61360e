/*
 * Splits a path, purely as text, into its components and answers for parent, file name and
 * extension from those, without asking the file system. Each query splits the path anew, and
 * extension_of builds on file_name_of. Names and extensions are views into the caller's text, so
 * they last only as long as it does; a parent is a new string.
 */
#include "cli/path_parts.hpp"

#include <vector>

namespace cli::path_parts {
namespace {

struct Components {
    bool absolute = false;
    std::vector<std::string_view> parts;
};

// "." survives only as the first component of a relative path; empty components vanish.
Components components(std::string_view path) {
    Components out;
    out.absolute = path.starts_with('/');
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        const bool leading_dot = part == "." && start == 0;
        if (!part.empty() && (part != "." || leading_dot)) out.parts.push_back(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> parent_of(std::string_view path) {
    auto split = components(path);
    if (split.parts.empty()) return std::nullopt;
    std::string parent = split.absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < split.parts.size(); ++i) {
        // The root's "/" already separates the first part, so "/a/b" gives "/a" and not "//a".
        if (i > 0) parent += '/';
        parent += split.parts[i];
    }
    return parent;
}

std::optional<std::string_view> file_name_of(std::string_view path) {
    auto split = components(path);
    if (split.parts.empty() || split.parts.back() == "." || split.parts.back() == "..") return std::nullopt;
    return split.parts.back();
}

std::optional<std::string_view> extension_of(std::string_view path) {
    auto name = file_name_of(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    // ".profile" has no extension, while "a." has an empty one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

}  // namespace cli::path_parts
