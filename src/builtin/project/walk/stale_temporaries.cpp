/*
 * Deletes write temporaries older than a given age from a project tree and counts them; the walk's
 * own result is dropped, so the count is all the caller learns.
 */
#include "builtin/project/walk/stale_temporaries.hpp"

#include "builtin/project/walk/tree_walk.hpp"

namespace builtin::project::walk {
namespace fs = std::filesystem;

std::uint32_t remove_stale_write_temporaries(const fs::path& project, std::chrono::seconds age) {
    const auto cutoff = fs::file_time_type::clock::now() - age;
    std::uint32_t removed = 0;
    (void)walk_tree(project, [&](const Entry& entry) -> Result<void> {
        if (!fs::is_regular_file(entry.own) || !is_write_temporary(entry.path.filename().string())) return {};
        std::error_code ec;
        const auto changed = fs::last_write_time(entry.path, ec);
        // A file stays when its time cannot be read or equals the cutoff exactly; a failed removal
        // is not counted.
        if (!ec && changed < cutoff && fs::remove(entry.path, ec)) ++removed;
        return {};
    });
    return removed;
}

}  // namespace builtin::project::walk
