#include "stale_temporaries/stale_temporaries.hpp"

#include <optional>

#include "asset_census/asset_census.hpp"
#include "project_files/layout.hpp"
#include "removal/removal.hpp"
#include "walk/tree_walk.hpp"

namespace stale_temporaries {
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point changed_at(const struct stat& status) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// The folders the backend writes into with temporaries of its own.
constexpr const char* OWN_FOLDERS[] = {project_files::layout::NODES, project_files::layout::BINDS,
                                       project_files::layout::ASSET_METADATA, project_files::layout::RESOURCES,
                                       project_files::layout::CONFIG};

}  // namespace

std::uint32_t remove_stale_write_temporaries(const fs::path& project, std::chrono::seconds age) {
    const auto cutoff = std::chrono::system_clock::now() - age;
    // A name like a temporary's may still be one a record or a bind keeps; when that cannot be
    // told, nothing goes. Asked once, when the first stale temporary turns up.
    std::optional<Result<removal::KeptEntries>> kept;
    auto keeps = [&](const removal::Found& found) {
        if (!kept) {
            auto census = asset_census::take_asset_census(project);
            kept = census ? removal::KeptEntries::of(project, *census) : std::unexpected(census.error());
        }
        return !*kept || (*kept)->keeps(found.place, *found.entry.own);
    };
    std::uint32_t removed = 0;
    auto sweep = [&](const fs::path& path, const fs::file_status& own) {
        if (!fs::is_regular_file(own) || !walk::is_write_temporary(path.filename().string())) return;
        // Looked at and removed in the folder reached without links, whatever the listing saw.
        auto found = removal::find(project, path.lexically_relative(project));
        if (!found || !found->present() || !S_ISREG(found->entry.own->st_mode) ||
            changed_at(*found->entry.own) >= cutoff || keeps(*found))
            return;
        if (removal::remove(*found)) ++removed;
    };
    // Only a project's own files: a folder that is none may hold anything under such names.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(project / project_files::layout::PROJECT_FILE, ec))) return 0;
    // The root's files (its metadata, the UI's state, the colophon), then the folders the
    // backend writes its records and settings into; the exports are the writer's files,
    // whatever their names, and any other folder is none of the project's.
    for (fs::directory_iterator entries(project, ec), end; !ec && entries != end; entries.increment(ec))
        sweep(entries->path(), entries->symlink_status(ec));
    for (const char* folder : OWN_FOLDERS)
        (void)walk::walk_tree(project / folder, [&](const walk::Entry& entry) -> Result<void> {
            sweep(entry.path, entry.own);
            return {};
        });
    return removed;
}

}  // namespace stale_temporaries
