/*
 * Opens a project's folders by descending from its own descriptor, resolving each step against the
 * folder already held instead of the whole path again. A link is followed only as the first step
 * and only if recognise_linked_folders stored its target earlier, so that call has to come before
 * open_project_folder for such a link to work. The stored targets live in one process-wide map
 * under a mutex, and recognising a project again replaces its record.
 */
#include "project_files/project_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "log_codes/log_code.hpp"
#include "logging/log.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "util/beneath.hpp"
#include "util/os_error.hpp"

namespace project_files {

namespace fs = std::filesystem;

namespace {

constexpr const char* MAY_LEAD_ELSEWHERE[] = {layout::RESOURCES, layout::EXPORTS};

using Identity = std::pair<dev_t, ino_t>;

// Per folder that may lead elsewhere: what its link led to when recognised; none when it was no
// link (a folder, or nothing yet).
using Recognised = std::map<std::string, std::optional<Identity>>;

std::mutex recognised_mutex;
std::map<fs::path, Recognised> recognised_projects;

// A project is known by its path as opened and by its canonical path, which the gate names it by.
fs::path canonical_key(const fs::path& project_dir) {
    // Canonicalising needs the folder to exist; when it fails, the normalised text of the path
    // serves as the key.
    std::error_code ec;
    fs::path canonical = fs::canonical(project_dir, ec);
    return ec ? project_dir.lexically_normal() : canonical;
}

Recognised recognise(const fs::path& project_dir) {
    Recognised found;
    for (const char* name : MAY_LEAD_ELSEWHERE) {
        const fs::path folder = project_dir / name;
        std::error_code ec;
        struct stat target {};
        // symlink_status looks at the link itself and stat at its target. A dangling link or a
        // link to a file is therefore stored as no link, and is not followed later.
        if (!fs::is_symlink(fs::symlink_status(folder, ec)) || ::stat(folder.c_str(), &target) != 0 ||
            !S_ISDIR(target.st_mode)) {
            found[name] = std::nullopt;
            continue;
        }
        // Device and inode are kept instead of the target's path, so a different folder placed at
        // the same path is noticed too.
        found[name] = Identity{target.st_dev, target.st_ino};
        logging::info(log_codes::LogCode::StgInfoGeneric,
                      fmt::format("The project's {} leads to {}", shown_file(folder, project_dir),
                                  fs::canonical(folder, ec).string()));
    }
    return found;
}

std::optional<Identity> recognised_link(const fs::path& project_dir, const std::string& name) {
    if (std::ranges::find(MAY_LEAD_ELSEWHERE, name) == std::end(MAY_LEAD_ELSEWHERE)) return std::nullopt;
    std::lock_guard hold(recognised_mutex);
    if (recognised_projects.empty()) return std::nullopt;
    // The path as given is tried first because it needs no file system access; the canonical form
    // is worked out only when that misses.
    auto known = recognised_projects.find(project_dir.lexically_normal());
    if (known == recognised_projects.end()) known = recognised_projects.find(canonical_key(project_dir));
    if (known == recognised_projects.end()) return std::nullopt;
    auto link = known->second.find(name);
    return link == known->second.end() ? std::nullopt : link->second;
}

std::string link_refusal(const fs::path& folder, const fs::path& project_dir) {
    return fmt::format("{} is a link, and the project's files stay inside it", shown_file(folder, project_dir));
}

}  // namespace

// The file system is examined before the lock is taken, so slow disks do not hold up other
// lookups. The same record goes in under both keys, which may be equal.
void recognise_linked_folders(const fs::path& project_dir) {
    Recognised found = recognise(project_dir);
    const fs::path canonical = canonical_key(project_dir);
    std::lock_guard hold(recognised_mutex);
    recognised_projects[project_dir.lexically_normal()] = found;
    recognised_projects[canonical] = std::move(found);
}

bool is_recognised_link(const fs::path& project_dir, const fs::path& name) {
    return recognised_link(project_dir, name.string()).has_value();
}

// An empty `relative` skips the loop and returns the project's own descriptor.
Result<util::FileDescriptor> open_project_folder(const fs::path& project_dir, const fs::path& relative,
                                                 Missing missing) {
    util::FileDescriptor folder(::open(project_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return err(util::last_os_error_text());
    fs::path reached = project_dir;
    for (auto step = relative.begin(); step != relative.end(); ++step) {
        const std::string name = step->string();
        // openat would let ".." climb out of the project, and a trailing slash yields an empty
        // last step, so both are refused before anything is made or opened for that step.
        if (name.empty() || name == "." || name == "..")
            return err("Not a folder inside the project: " + relative.string());
        reached /= name;
        // Later steps get no exception: in "resources/exports" the second name is treated like any
        // other folder.
        const std::optional<Identity> link =
            step == relative.begin() ? recognised_link(project_dir, name) : std::nullopt;
        // EEXIST is accepted because the name may already be there or may appear meanwhile; the
        // open below decides whether it is a usable folder. A recognised link already occupies its
        // name, so nothing is made for it.
        if (missing == Missing::Make && !link && ::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return err(util::last_os_error_text());
        util::FileDescriptor next =
            link ? util::FileDescriptor(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                 : util::open_folder_at(folder.get(), name.c_str());
        if (!next.valid()) {
            // errno is saved because the fstatat below can overwrite it.
            const int failure = errno;
            struct stat own {};
            // ENOTDIR also comes from a plain file in the folder's place, so the entry itself is
            // checked before the refusal calls it a link.
            if ((failure == ELOOP || failure == ENOTDIR) &&
                ::fstatat(folder.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode))
                return err(link_refusal(reached, project_dir));
            return err(util::os_error_text(failure));
        }
        if (link) {
            // The identity is taken from the open descriptor, not the path, so the folder compared
            // is the very one used afterwards, even if the link changes in between.
            struct stat led {};
            ::fstat(next.get(), &led);
            if (Identity{led.st_dev, led.st_ino} != *link)
                return err(
                    fmt::format("{} leads elsewhere than when the project opened", shown_file(reached, project_dir)));
        }
        // The folder just opened becomes the base for the next step.
        folder = std::move(next);
    }
    return folder;
}

}  // namespace project_files
