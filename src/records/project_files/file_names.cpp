/*
 * Builds failure texts around one quoted form of the file, which shown_file picks for the others.
 */
#include "project_files/file_names.hpp"

#include <fmt/format.h>

#include "json/error.hpp"

namespace project_files {

namespace fs = std::filesystem;

std::string shown_file(const fs::path& file, const fs::path& project_dir) {
    if (!project_dir.empty()) {
        // This works on the text alone, so neither path has to exist and no link is resolved. With
        // project "/p", "/p/a/../nodes/x.json" gives "nodes/x.json", while "/q/x" gives "../q/x"
        // and is shown whole, as is "/p" itself, which gives ".".
        const fs::path inside = file.lexically_normal().lexically_relative(project_dir.lexically_normal());
        if (!inside.empty() && *inside.begin() != ".." && inside != ".") return json::debug_quoted(inside.string());
    }
    return json::debug_quoted(file.string());
}

std::string file_failure(std::string_view action, const fs::path& file, const fs::path& project_dir,
                         std::string_view reason) {
    return fmt::format("Cannot {} {}: {}", action, shown_file(file, project_dir), reason);
}

std::string in_file(std::string_view reason, const fs::path& file, const fs::path& project_dir) {
    return fmt::format("{} in {}", reason, shown_file(file, project_dir));
}

std::string about_file(const fs::path& file, std::string_view text) {
    return fmt::format("{}: {}", shown_file(file), text);
}

}  // namespace project_files
