// Changes in a few folders as the system reports them (inotify): entries made, written,
// renamed, removed or given another mode, by this process or any other, and the folders
// themselves moved or removed. A folder is watched as the folder it is, not through a link unless
// asked.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/file_descriptor.hpp"

namespace util {

class FolderWatch {
public:
    FolderWatch();

    // False when the system refuses (no watch left, not a folder, a link unless `through_link`).
    bool add(const std::filesystem::path& folder, bool through_link = false);

    struct Change {
        std::filesystem::path folder;  // as it was added
        std::string name;              // empty when the folder itself changed
        bool of_folder = false;        // the entry is a folder, or the watched folder itself changed
    };
    // What changed since the last call; none when the system lost some of it (a full queue),
    // or when the watch could not be made.
    std::optional<std::vector<Change>> changes();

private:
    FileDescriptor fd_;
    std::map<int, std::filesystem::path> folders_;
    std::vector<char> buffer_;
};

}  // namespace util
