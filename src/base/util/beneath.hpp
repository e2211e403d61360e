// Entries below a folder, reached one folder at a time without following a symbolic link. The
// entry's folder stays open, so a removal acts in the folder that was checked, whatever is
// renamed or swapped for a link meanwhile, and never lands outside the root.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace util {

// Opens the folder `name` in the open folder `parent`, never through a link (invalid, with
// errno set, when it cannot).
FileDescriptor open_folder_at(int parent, const char* name);

struct EntryBeneath {
    FileDescriptor folder;           // the entry's folder, held open
    std::string name;                // the entry's name in it
    std::optional<struct stat> own;  // its own status (a link is a link); none when nothing is there
};

// Finds `relative` (relative, lexically normal, naming an entry: no "." or ".." step) below the
// folder `root`, which is opened as named. Nothing there, or a file where a folder should be,
// gives an entry without status. Failures: "{path} is a symbolic link" for a link on the way,
// "Not a path below the folder: {relative}", or the operating system's text.
Result<EntryBeneath> find_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);
// The same below the open folder `root`, which failures name as `shown`.
Result<EntryBeneath> find_beneath(FileDescriptor root, const std::filesystem::path& shown,
                                  const std::filesystem::path& relative);

// Removes the entry (a file or a link; never a folder). One already gone is no failure.
Result<void> remove_entry(const EntryBeneath& entry);

}  // namespace util
