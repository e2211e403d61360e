#include "walk/stale_temporaries.hpp"

#include <optional>

#include "asset_census/asset_census.hpp"
#include "removal/removal.hpp"
#include "walk/tree_walk.hpp"

namespace builtin::project::walk {
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point changed_at(const struct stat& status) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

}  // namespace

std::uint32_t remove_stale_write_temporaries(const fs::path& project, std::chrono::seconds age) {
    const auto cutoff = std::chrono::system_clock::now() - age;
    // A name like a temporary's may still be one a record or a bind keeps; when that cannot be
    // told, nothing goes. Asked once, when the first stale temporary turns up.
    std::optional<Result<removal::KeptEntries>> kept;
    auto keeps = [&](const removal::Found& found) {
        if (!kept) {
            auto census = scan::take_asset_census(project);
            kept = census ? removal::KeptEntries::of(project, *census) : std::unexpected(census.error());
        }
        return !*kept || (*kept)->keeps(found.place, *found.entry.own);
    };
    std::uint32_t removed = 0;
    (void)walk_tree(project, [&](const Entry& entry) -> Result<void> {
        if (!fs::is_regular_file(entry.own) || !is_write_temporary(entry.path.filename().string())) return {};
        const fs::path relative = entry.path.lexically_relative(project);
        // The exports are the writer's files, whatever their names.
        if (*relative.begin() == "exports") return {};
        // Looked at and removed in the folder reached without links, whatever the walk saw.
        auto found = removal::find(project, relative);
        if (!found || !found->present() || !S_ISREG(found->entry.own->st_mode) ||
            changed_at(*found->entry.own) >= cutoff || keeps(*found))
            return {};
        if (removal::remove(*found)) ++removed;
        return {};
    });
    return removed;
}

}  // namespace builtin::project::walk
