#include "commands/project/lifecycle/sample_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "project_files/layout.hpp"
#include "util/file_descriptor.hpp"
#include "util/own_folders.hpp"

namespace commands::project::lifecycle {

namespace fs = std::filesystem;

namespace {

constexpr const char* SAMPLE_FOLDER = "sampleproject";
// A sample another window shows keeps its place; the next sample takes the first free one of
// these many.
constexpr int SAMPLE_PLACES = 16;

using Fd = util::FileDescriptor;

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Deletes `name` below `parent` with everything in it, never through a link; failures are
// passed over (what cannot go stays).
void remove_below(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    Fd folder(::openat(parent, name, DIR_FLAGS));
    if (!folder.valid()) return;
    std::vector<std::string> entries;
    if (DIR* listing = ::fdopendir(::dup(folder.get()))) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") entries.emplace_back(entry_name);
        }
        ::closedir(listing);
    }
    for (const auto& entry : entries) remove_below(folder.get(), entry.c_str());
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

std::string place_name(int index) {
    return index == 0 ? std::string(SAMPLE_FOLDER) : fmt::format("{}-{}", SAMPLE_FOLDER, index + 1);
}

// Whether a process holds the lock of the sample at `name`: a window shows it.
bool shown_elsewhere(int parent, const char* name) {
    Fd folder(::openat(parent, name, DIR_FLAGS));
    if (!folder.valid()) return false;
    Fd lock(::openat(folder.get(), project_files::layout::LOCK_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return lock.valid() && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

Result<fs::path> prepare_sample_project_place(const fs::path& temp_root) {
    auto place = util::open_own_folders(temp_root, {"ostrel", "vivividi", "inmemory_projects"});
    if (!place) return std::unexpected(place.error());
    const fs::path folder = temp_root / "ostrel" / "vivividi" / "inmemory_projects";
    for (int index = 0; index < SAMPLE_PLACES; ++index) {
        const std::string name = place_name(index);
        if (shown_elsewhere(place->get(), name.c_str())) continue;
        remove_below(place->get(), name.c_str());
        return folder / name;
    }
    return err(fmt::format("Every sample project place in {} is open in another window", folder.string()));
}

}  // namespace commands::project::lifecycle
