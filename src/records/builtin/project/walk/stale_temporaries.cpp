/*
 * Walks a project and removes the write temporaries last changed longer ago than a given age, as a
 * newer one may still be in use by its writer.
 */
#include "builtin/project/walk/stale_temporaries.hpp"

#include "builtin/project/walk/tree_walk.hpp"
#include "util/beneath.hpp"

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
    std::uint32_t removed = 0;
    (void)walk_tree(project, [&](const Entry& entry) -> Result<void> {
        if (!fs::is_regular_file(entry.own) || !is_write_temporary(entry.path.filename().string())) return {};
        // Looked at and removed in the folder reached without links, whatever the walk saw.
        auto found = util::find_beneath(project, entry.path.lexically_relative(project));
        // Strictly older than the cutoff: with an age of 60 seconds, a file changed 61 seconds ago
        // goes and one changed exactly 60 seconds ago stays.
        if (!found || !found->own || !S_ISREG(found->own->st_mode) || changed_at(*found->own) >= cutoff) return {};
        if (util::remove_entry(*found)) ++removed;
        return {};
    });
    // Errors of the walk are dropped, so the count stands for the files that did go.
    return removed;
}

}  // namespace builtin::project::walk
