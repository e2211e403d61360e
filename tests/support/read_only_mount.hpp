// A folder that is really read-only, also to root (for whom permission bits stop no write): a
// command run with these words in front sees the folder bound read-only onto itself, in a
// mount namespace of its own (unshare), while everyone else sees it as it is.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The words to put before a command (full paths: no shell needed), or why this machine cannot
// make the folder read-only.
struct ReadOnlyMount {
    std::vector<std::string> prefix;
    std::string unavailable;  // empty when `prefix` works
};

ReadOnlyMount read_only_mount(const std::filesystem::path& folder);

}  // namespace test_support
