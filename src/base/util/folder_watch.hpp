// Changes in a few folders as the system reports them (inotify): entries made, written,
// renamed, removed or given another mode, by this process or any other, and the folders
// themselves moved or removed; and, for files watched themselves, whatever is written to them or
// changes their names' count. A folder is watched as the folder it is, not through a link unless
// asked.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/file_descriptor.hpp"

namespace util {

class FolderWatch {
public:
    FolderWatch();

    // Each call may come from another thread at the same time.
    // False when the system refuses (no watch left, not a folder, a link unless `through_link`).
    bool add(const std::filesystem::path& folder, bool through_link = false);
    // Also the file itself, whichever name it is written or given another name through: reported
    // as a change of its entry in its folder (a link as the link). False when the system refuses.
    bool add_file(const std::filesystem::path& file);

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
    std::mutex mutex_;
    std::map<int, std::filesystem::path> folders_, files_;
    std::vector<char> buffer_;
};

}  // namespace util
