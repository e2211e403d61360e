/*
 * Walks a folder recursively, handing each entry to the caller's visit before going below it, and
 * collects read failures in one list shared by all levels. walk_tree settles what the top path is,
 * then walk_folder recurses. An error from the visit unwinds through every level and ends the
 * walk, while a failed read is only noted; refuse_unread turns such notes into an error.
 */
#include "walk/tree_walk.hpp"

#include <fmt/format.h>

#include "util/os_error.hpp"

namespace walk {
namespace fs = std::filesystem;

namespace {

Result<void> walk_folder(const fs::path& folder, const Visit& visit, Unread& unread) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) {
        unread.push_back(folder.string() + ": " + util::os_error_text(ec));
        return {};
    }
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path path = entries->path();
        fs::file_status own = entries->symlink_status(ec);
        if (ec) {
            unread.push_back(path.string() + ": " + util::os_error_text(ec));
            ec.clear();
            continue;
        }
        if (auto visited = visit(Entry{path, own}); !visited) return visited;
        // The type is the link's own, so a link to a folder is not entered and cannot lead the
        // walk in a circle.
        if (fs::is_directory(own)) {
            if (auto inner = walk_folder(path, visit, unread); !inner) return inner;
        }
    }
    // A failed step ends the listing: whatever came after it was never seen.
    if (ec) unread.push_back(folder.string() + ": " + util::os_error_text(ec));
    return {};
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool Entry::names_regular_file() const {
    if (!fs::is_symlink(own)) return fs::is_regular_file(own);
    std::error_code ec;
    // A link whose target is missing or cannot be read yields no regular type, so the answer is
    // false.
    return fs::is_regular_file(fs::status(path, ec));
}

Result<Unread> walk_tree(const fs::path& folder, const Visit& visit) {
    Unread unread;
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Tested before ec, since a missing path may set ec as well and would then be noted as unread.
    if (status.type() == fs::file_type::not_found) return unread;
    if (ec) {
        unread.push_back(folder.string() + ": " + util::os_error_text(ec));
        return unread;
    }
    if (!fs::is_directory(status)) return unread;
    if (auto walked = walk_folder(folder, visit, unread); !walked) return std::unexpected(walked.error());
    return unread;
}

Result<void> refuse_unread(const Unread& unread, std::string_view action) {
    if (unread.empty()) return {};
    return err(fmt::format("{} stopped: a folder could not be read completely ({})", action, unread.front()));
}

bool is_write_temporary(const std::string& name) {
    constexpr std::size_t suffix = 1 + 12 + 4;  // ".<12 hex>.tmp"
    // The shortest match has 19 characters: ".a.0123456789ab.tmp" puts the second dot at 19 - 17 =
    // 2 and the digits at 3 to 14.
    if (name.size() < 1 + 1 + suffix || name.front() != '.' || !name.ends_with(".tmp")) return false;
    const std::size_t dot = name.size() - suffix;
    if (name[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < dot + 13; ++i) {
        if (!hex_digit(name[i])) return false;
    }
    return true;
}

}  // namespace walk
