/*
 * Walks a relative path one step at a time, opening each folder by descriptor from the one before,
 * so a step is looked up in the folder already reached rather than through the whole path again.
 * find_beneath hands back the last folder, the entry's name and its status; remove_entry acts on
 * that same descriptor.
 */
#include "util/beneath.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/os_error.hpp"

namespace util {

namespace fs = std::filesystem;

FileDescriptor open_folder_at(int parent, const char* name) {
    return FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Result<EntryBeneath> find_beneath(const fs::path& root, const fs::path& relative) {
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return err(last_os_error_text());
    return find_beneath(std::move(folder), root, relative);
}

Result<EntryBeneath> find_beneath(FileDescriptor folder, const fs::path& root, const fs::path& relative) {
    std::vector<std::string> steps;
    for (const auto& step : relative) steps.push_back(step.string());
    bool plain = relative.is_relative() && !steps.empty();
    // Iterating a path with a trailing slash yields an empty last step, so "a/b/" is refused here
    // just as "a/../b" is.
    for (const auto& step : steps) plain = plain && !step.empty() && step != "." && step != "..";
    if (!plain) return err("Not a path below the folder: " + relative.string());

    EntryBeneath found;
    found.name = steps.back();
    steps.pop_back();
    fs::path shown = root;
    for (const auto& step : steps) {
        shown /= step;
        FileDescriptor next = open_folder_at(folder.get(), step.c_str());
        if (!next.valid()) {
            const int failure = errno;
            // The entry goes back without an open folder or a status, which remove_entry takes as
            // nothing to do.
            if (failure == ENOENT) return found;
            if (failure != ELOOP && failure != ENOTDIR) return err(os_error_text(failure));
            // Either errno may stand for a link; only a link is refused, a file means nothing is below.
            struct stat status {};
            if (::fstatat(folder.get(), step.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
                return err(shown.string() + " is a symbolic link");
            return found;
        }
        folder = std::move(next);
    }
    struct stat status {};
    if (::fstatat(folder.get(), found.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        found.own = status;
    } else if (errno != ENOENT) {
        return err(last_os_error_text());
    }
    // Set even when the entry itself is missing: a valid folder with no status means the way there
    // exists and only the last name is absent.
    found.folder = std::move(folder);
    return found;
}

Result<void> remove_entry(const EntryBeneath& entry) {
    if (!entry.own || !entry.folder.valid()) return {};
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0 && errno != ENOENT) return err(last_os_error_text());
    return {};
}

}  // namespace util
