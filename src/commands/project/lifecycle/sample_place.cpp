/*
 * Readies the place for a sample project below a temporary root and returns its path. It goes down
 * one folder at a time, making what is missing, then deletes an earlier sample; the last folder
 * itself is not created. Each step works relative to an open descriptor, so replacing a folder by
 * name meanwhile does not redirect the later steps.
 */
#include "commands/project/lifecycle/sample_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <string>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"

namespace commands::project::lifecycle {

namespace fs = std::filesystem;

namespace {

// Outermost first: each folder is opened inside the one before it.
constexpr const char* PLACE_FOLDERS[] = {"ostrel", "vivividi", "inmemory_projects"};
constexpr const char* SAMPLE_FOLDER = "sampleproject";

using Fd = util::FileDescriptor;

// O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on a plain file; O_CLOEXEC keeps the
// descriptor out of programs started by exec.
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens (making it when missing) one folder below `parent`; a link, a file or a folder
// of another user is refused.
Result<Fd> enter_own_folder(const Fd& parent, const char* name, const fs::path& shown) {
    // An existing entry is fine at this point, as the open and the owner check below decide
    // whether it is usable. Mode 0700 applies only to a folder made here.
    if (::mkdirat(parent.get(), name, 0700) != 0 && errno != EEXIST) return err(util::last_os_error_text());
    Fd folder(::openat(parent.get(), name, DIR_FLAGS));
    if (!folder.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return err(fmt::format("{} is not a folder", shown.string()));
        return err(util::last_os_error_text());
    }
    struct stat status {};
    // fstat asks about the folder already opened, so the owner checked belongs to the very folder
    // that is used next.
    if (::fstat(folder.get(), &status) != 0) return err(util::last_os_error_text());
    if (status.st_uid != ::geteuid()) return err(fmt::format("{} belongs to another user", shown.string()));
    return folder;
}

// Deletes `name` below `parent` with everything in it, never through a link; failures are
// passed over (what cannot go stays).
void remove_below(int parent, const char* name) {
    // Files and links go with this first call. A folder makes it fail with EISDIR or EPERM,
    // depending on the system, and only then is it emptied; other errors, a missing name included,
    // end the work.
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    Fd folder(::openat(parent, name, DIR_FLAGS));
    if (!folder.valid()) return;
    // The names are gathered before anything is deleted, so the listing is not read while its
    // folder changes.
    std::vector<std::string> entries;
    // The directory stream takes over the descriptor it is given and closedir closes it; the
    // duplicate leaves folder's own open for the recursion.
    if (DIR* listing = ::fdopendir(::dup(folder.get()))) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") entries.emplace_back(entry_name);
        }
        ::closedir(listing);
    }
    // The contents go first because AT_REMOVEDIR only removes an empty folder.
    for (const auto& entry : entries) remove_below(folder.get(), entry.c_str());
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

Result<fs::path> prepare_sample_project_place(const fs::path& temp_root) {
    // Unlike the folders below it, the root is opened without O_NOFOLLOW, so a temporary root that
    // is itself a link works.
    Fd current(::open(temp_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return err(util::last_os_error_text());
    fs::path shown = temp_root;
    for (const char* name : PLACE_FOLDERS) {
        shown /= name;
        auto next = enter_own_folder(current, name, shown);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
    }
    remove_below(current.get(), SAMPLE_FOLDER);
    // Since remove_below passes over failures, remains of an earlier sample can still be at this
    // path.
    return shown / SAMPLE_FOLDER;
}

}  // namespace commands::project::lifecycle
