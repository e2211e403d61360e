#include "migration/migrate.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "migration/detect.hpp"
#include "migration/versions.hpp"
#include "util/atomic_write.hpp"
#include "util/copy_file.hpp"
#include "util/os_error.hpp"
#include "walk/tree_walk.hpp"

namespace migration::migrate {
namespace fs = std::filesystem;

namespace {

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
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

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
        fs::copy_symlink(entry.path, target, ec);
    } else if (fs::is_directory(own)) {
        fs::create_directories(target, ec);
    } else if (fs::is_regular_file(own)) {
        return util::copy_file_bytes(entry.path, target);
    } else {
        return {};  // sockets, fifos and devices carry no project data
    }
    if (ec) return err(util::os_error_text(ec));
    return {};
}

// A backup counts as whole only once this mark stands beside it (hidden, and outside the copy
// so that a restore brings back only the project), written after the last copy: a run that
// stopped half-way (killed, out of space, its clean-up failing) leaves none.
fs::path completion_mark(const fs::path& backup) {
    return backup.parent_path() / ("." + backup.filename().string() + ".complete");
}

// A whole backup made earlier in the same second is the answer as it stands; otherwise the
// first name of "<stamp>", "<stamp>-2", … that this run creates is its own, so that it never
// builds on what another run left or is still writing.
struct BackupFolder {
    fs::path path;
    bool whole;  // made by an earlier run, nothing to copy
};

Result<BackupFolder> claim_backup_folder(const fs::path& stamped) {
    std::error_code ec;
    fs::create_directories(stamped.parent_path(), ec);
    if (ec) return err(util::os_error_text(ec));
    for (int n = 1;; ++n) {
        const fs::path candidate = n == 1 ? stamped : fs::path(stamped.string() + "-" + std::to_string(n));
        if (fs::exists(fs::symlink_status(completion_mark(candidate), ec))) return BackupFolder{candidate, true};
        if (::mkdir(candidate.c_str(), 0777) == 0) return BackupFolder{candidate, false};
        if (errno != EEXIST) return err(util::os_error_text(errno));
    }
}

Result<std::string> make_backup(const fs::path& project_dir) {
    fs::path project = resolved_project_path(project_dir);
    std::string name = project.has_filename() ? project.filename().string() : std::string("project");
    fs::path base = project.has_parent_path() && project.parent_path() != project ? project.parent_path() : project;
    fs::path backup = base / (name + ".bak") / local_stamp();

    std::error_code ec;
    fs::path real_project = fs::weakly_canonical(project, ec);
    if (ec) return err(util::os_error_text(ec));
    fs::path real_backup = fs::weakly_canonical(backup, ec);
    if (ec) return err(util::os_error_text(ec));
    if (lies_inside(real_backup, real_project)) {
        return err("Cannot place the backup inside the project folder: " + backup.string());
    }

    auto claimed = claim_backup_folder(backup);
    if (!claimed) return err(claimed.error());
    backup = std::move(claimed->path);
    if (claimed->whole) return backup.string();

    auto copied = walk::walk_tree(project, [&](const walk::Entry& entry) -> Result<void> {
        // What an interrupted write left behind is no project data.
        if (walk::is_write_temporary(entry.path.filename().string())) return {};
        fs::path relative = entry.path.lexically_relative(project);
        if (relative.empty() || *relative.begin() == "..") return err("prefix not found");
        return copy_entry(entry, backup / relative);
    });
    // A partial backup is of no use to anyone: it goes, and the migration stops.
    auto failed = [&](const std::string& reason) -> Result<std::string> {
        std::error_code ignored;
        fs::remove_all(backup, ignored);
        return err("The backup is incomplete, so nothing was migrated: " + reason);
    };
    if (!copied) return failed(copied.error());
    if (!copied->empty()) return failed("could not read " + copied->front());
    if (auto marked = util::write_file_atomic(completion_mark(backup), ""); !marked) return failed(marked.error());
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

}  // namespace migration::migrate
