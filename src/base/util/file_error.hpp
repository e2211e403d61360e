// Errors about a file name the file: an operating system's answer ("No such file or directory")
// alone does not say which of the paths given it was about.
#pragma once
#include <filesystem>
#include <string>

namespace util {

// "{path}: {error}", or the error as it is when it names the path already.
std::string naming_file(const std::filesystem::path& path, const std::string& error);

}  // namespace util
