// One text per folder, however it was written: a project named relative to a launch's working
// folder, or with "." steps and doubled or trailing separators, is still the same project.
#pragma once
#include <filesystem>
#include <string>

namespace util {

// `path` made absolute against `base` and lexically normal ("/a/./b/" and "/a//b" are "/a/b");
// symbolic links are not followed. An address ("file://…", "http://…") and the empty text stay
// as they are.
std::string absolute_normal_path(const std::string& path, const std::filesystem::path& base);

// The same against the process's working folder (unchanged when it is gone).
std::string absolute_normal_path(const std::string& path);

}  // namespace util
