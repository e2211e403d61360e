/*
 * Checks the version of a project and backs the project up ahead of a migration. A supported
 * version returns early and a newer one is refused, both before anything is written. Otherwise the
 * tree is copied into a time-stamped folder beside the project, unless the caller asked for a dry
 * run or no backup, and the result carries both versions and the backup's path.
 */
#include "builtin/project/migration/migrate.hpp"

#include <ctime>

#include "builtin/project/migration/detect.hpp"
#include "builtin/project/migration/versions.hpp"
#include "builtin/project/walk/tree_walk.hpp"
#include "util/os_error.hpp"

namespace builtin::project::migration::migrate {
namespace fs = std::filesystem;

namespace {

// Local time to the second: seven minutes and nine seconds past two in the afternoon ends the
// stamp in "_140709". The 15 characters and their terminator fit the buffer.
std::string local_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// The absolute, lexically normal form without a trailing separator, so that
// "novel/", "novel/." and "./novel" all name the folder "novel".
fs::path resolved_project_path(const fs::path& project_dir) {
    fs::path normal = fs::absolute(project_dir).lexically_normal();
    // A path ending in a separator has an empty last component, which parent_path drops. The root
    // has no relative path and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// Compares whole components, not characters: "/a/novel.bak" is not inside "/a/novel" although its
// text begins with it. A folder counts as lying inside itself.
bool lies_inside(const fs::path& candidate, const fs::path& folder) {
    auto c = candidate.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++c) {
        if (f->empty()) continue;  // trailing separator of the folder
        if (c == candidate.end() || *c != *f) return false;
    }
    return true;
}

Result<void> copy_entry(const walk::Entry& entry, const fs::path& target) {
    std::error_code ec;
    const fs::file_status& own = entry.own;
    if (fs::is_symlink(own)) {
        // A link is copied as the link, never as what it points at.
        fs::remove(target, ec);
        // copy_symlink fails on an existing target, hence the removal before it. It also
        // overwrites ec, so a removal that found nothing does not count as an error.
        fs::copy_symlink(entry.path, target, ec);
    } else if (fs::is_directory(own)) {
        fs::create_directories(target, ec);
    } else if (fs::is_regular_file(own)) {
        fs::copy_file(entry.path, target, fs::copy_options::overwrite_existing, ec);
    } else {
        return {};  // sockets, fifos and devices carry no project data
    }
    if (ec) return err(util::os_error_text(ec));
    return {};
}

Result<std::string> make_backup(const fs::path& project_dir) {
    fs::path project = resolved_project_path(project_dir);
    std::string name = project.has_filename() ? project.filename().string() : std::string("project");
    // "/home/novel" is backed up under "/home/novel.bak/". The root is its own parent, so its
    // backup would land within it and is refused below.
    fs::path base = project.has_parent_path() && project.parent_path() != project ? project.parent_path() : project;
    fs::path backup = base / (name + ".bak") / local_stamp();

    std::error_code ec;
    fs::path real_project = fs::weakly_canonical(project, ec);
    if (ec) return err(util::os_error_text(ec));
    // weakly_canonical resolves links in the part of the path that exists, and the backup need not
    // exist yet. This catches a "novel.bak" that links back into the project, where the walk could
    // meet its own copies.
    fs::path real_backup = fs::weakly_canonical(backup, ec);
    if (ec) return err(util::os_error_text(ec));
    if (lies_inside(real_backup, real_project)) {
        return err("Cannot place the backup inside the project folder: " + backup.string());
    }

    // Anything already at this name, such as a backup made within the same second, is taken as the
    // backup and nothing is copied.
    if (fs::symlink_status(backup, ec).type() != fs::file_type::not_found) return backup.string();
    fs::create_directories(backup, ec);
    if (ec) return err(util::os_error_text(ec));

    auto copied = walk::walk_tree(project, [&](const walk::Entry& entry) -> Result<void> {
        // What an interrupted write left behind is no project data.
        if (walk::is_write_temporary(entry.path.filename().string())) return {};
        fs::path relative = entry.path.lexically_relative(project);
        // An empty result or a leading ".." means the entry is not below the project, and joining
        // it would write outside the backup.
        if (relative.empty() || *relative.begin() == "..") return err("prefix not found");
        return copy_entry(entry, backup / relative);
    });
    // A partial backup would be taken for a whole one: it goes, and the migration stops.
    auto failed = [&](const std::string& reason) -> Result<std::string> {
        std::error_code ignored;
        fs::remove_all(backup, ignored);
        return err("The backup is incomplete, so nothing was migrated: " + reason);
    };
    if (!copied) return failed(copied.error());
    // Entries the walk lists as unread make the backup just as incomplete as a failed copy.
    if (!copied->empty()) return failed("could not read " + copied->front());
    return backup.string();
}

}  // namespace

Result<MigrationResult> run_migration(const fs::path& project_dir, bool dry_run, bool no_backup) {
    auto version = detect_version(project_dir);
    if (!version) return err(version.error());
    if (*version == SUPPORTED_VERSION) {
        return MigrationResult{SUPPORTED_VERSION, SUPPORTED_VERSION, {}, std::nullopt, dry_run};
    }
    if (versions::is_newer_than_supported(*version)) {
        return err("Project version " + *version + " is newer than the app supports (" + SUPPORTED_VERSION +
                   "). Please update the app.");
    }
    std::optional<std::string> backup_path;
    if (!dry_run && !no_backup) {
        auto made = make_backup(project_dir);
        if (!made) return err(made.error());
        backup_path = std::move(*made);
    }
    return MigrationResult{*version, SUPPORTED_VERSION, {}, std::move(backup_path), dry_run};
}

}  // namespace builtin::project::migration::migrate
