#include "cli/project_folder_lock.hpp"

#include <fmt/format.h>

#include <iostream>

#include "import_journal/import_journal.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/project_folders.hpp"

namespace layout = project_files::layout;

namespace cli::project_folder_lock {

namespace fs = std::filesystem;

Result<ProjectLock> acquire(const fs::path& folder) {
    auto lock = ProjectLock::acquire(folder);
    // The folder is named whether it cannot take the lock file or another holds its lock.
    if (!lock) return err("Could not acquire project lock: " + project_files::about_file(folder, lock.error()));
    // What the lock's settling removed is the command's to report, whatever it prints itself.
    if (!lock->settled().empty()) std::cerr << import_journal::removed_sentence(lock->settled()) << '\n' << std::flush;
    // Taking the lock opens the project for the command.
    project_files::recognise_linked_folders(folder);
    return lock;
}

bool is_project_folder(const fs::path& folder) {
    // A NUL would cut the path short in every system call, testing some other folder.
    if (folder.native().find('\0') != std::string::npos) return false;
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) return false;
    // A folder, or a link leading nowhere, of that name holds no project.
    return fs::is_regular_file(fs::status(folder / layout::PROJECT_FILE, failure));
}

Result<ProjectLock> acquire_project(const fs::path& folder) {
    std::error_code failure;
    // A missing folder is left to the lock, which says so.
    if (fs::exists(fs::symlink_status(folder, failure)) && !is_project_folder(folder))
        return err(fmt::format("{:?} is not a project folder", folder.string()));
    return acquire(folder);
}

Result<std::optional<ProjectLock>> acquire_if_project(const std::optional<fs::path>& folder) {
    if (!folder || !is_project_folder(*folder)) return std::optional<ProjectLock>();
    auto lock = acquire(*folder);
    if (!lock) return err(lock.error());
    return std::optional<ProjectLock>(std::move(*lock));
}

}  // namespace cli::project_folder_lock
