// The PATH a launch was given, made absolute against that launch's own working folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace app {

// A launch's PATH names a folder from that launch's own working folder. It is made absolute
// (and normal) before anything reads it, so the instance a later launch hands it to, the
// recent list and a restart all open that folder, whatever their own working folder. The
// other arguments are kept as they are; without a PATH the list is unchanged.
std::vector<std::string> with_absolute_path(std::vector<std::string> args, const std::filesystem::path& cwd);

}  // namespace app
