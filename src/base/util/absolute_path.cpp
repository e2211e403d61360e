/*
 * Judges the path's form alone, without touching the disk; an empty path counts as relative and
 * fails.
 */
#include "util/absolute_path.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace util {

Result<void> check_absolute_path(std::string_view path, std::string_view what) {
    if (std::filesystem::path(path).is_absolute()) return {};
    return err(fmt::format("invalid {} {:?}: it must be an absolute path", what, path));
}

}  // namespace util
