#include "commands/project/lifecycle/sample_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/own_folders.hpp"

namespace commands::project::lifecycle {

namespace fs = std::filesystem;

namespace {

constexpr const char* SAMPLE_FOLDER = "sampleproject";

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

}  // namespace

Result<fs::path> prepare_sample_project_place(const fs::path& temp_root) {
    auto place = util::open_own_folders(temp_root, {"ostrel", "vivividi", "inmemory_projects"});
    if (!place) return std::unexpected(place.error());
    remove_below(place->get(), SAMPLE_FOLDER);
    return temp_root / "ostrel" / "vivividi" / "inmemory_projects" / SAMPLE_FOLDER;
}

}  // namespace commands::project::lifecycle
