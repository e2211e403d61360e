#include "util/normal_path.hpp"

#include <system_error>

namespace util {

std::string absolute_normal_path(const std::string& path, const std::filesystem::path& base) {
    if (path.empty() || path.find("://") != std::string::npos) return path;
    std::filesystem::path normal = (base / path).lexically_normal();
    // "/a/b/" keeps an empty last step after normalising; the folder is "/a/b".
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.string();
}

std::string absolute_normal_path(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // A working folder that is gone names nothing to resolve against.
    if (ec) return path;
    return absolute_normal_path(path, cwd);
}

}  // namespace util
