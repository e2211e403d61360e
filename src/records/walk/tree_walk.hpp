// The one way project folders are walked. Every entry below a folder is visited depth first
// without following a symbolic link (the folder itself is opened as named). A folder that
// cannot be opened or listed to its end, or an entry whose type cannot be read, does not stop
// the walk silently: it is named in the answer, so that a caller about to delete can refuse.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace walk {

struct Entry {
    std::filesystem::path path;
    std::filesystem::file_status own;  // the entry's own status (a link is a link)

    // A regular file, or a link to one (read through the link, as any reader would).
    bool names_regular_file() const;
};

// Answers whether to go on; an error ends the walk with it.
using Visit = std::function<Result<void>(const Entry&)>;

// What a finished walk could not read: "path: error", one per folder or entry.
using Unread = std::vector<std::string>;

// A missing folder is an empty walk.
Result<Unread> walk_tree(const std::filesystem::path& folder, const Visit& visit);

// Refuses when a walk missed something: "{action} stopped: a folder could not be read
// completely ({first unread})".
Result<void> refuse_unread(const Unread& unread, std::string_view action);

// True for the temporary files an interrupted atomic write leaves: ".<name>.<12 hex>.tmp".
bool is_write_temporary(const std::string& file_name);

}  // namespace walk
