/*
 * Resolves and compares the paths of asset payloads and turns them into text. Stored paths first
 * get forward slashes and a lexically normal form, then are resolved against the project.
 * confined_payload joins the pieces: payload_below checks the folder name lexically, and
 * lies_under checks again once symbolic links are resolved, since either check alone would miss
 * cases the other catches.
 */
#include "asset_paths/asset_paths.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "project_files/layout.hpp"
#include "text/utf8.hpp"
#include "util/os_error.hpp"

namespace asset_paths {

std::string slashed(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// The error code is dropped on purpose: a link whose target is gone simply counts as missing.
bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

Result<fs::path> canonical(const fs::path& path, std::string_view what) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return err(fmt::format("Failed to canonicalize {} path: {}", what, util::os_error_text(ec)));
    return resolved;
}

fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// Whole components are compared, so "/p/resources2" does not lie under "/p/resources". Nothing is
// resolved here, so both paths should already be in the same form.
bool lies_under(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        // A trailing separator of the base adds an empty last component.
        if (b->empty() && std::next(b) == base.end()) return true;
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

Result<std::string> relative_text(const fs::path& path, const fs::path& base) {
    // Equal paths give ".", which becomes an empty text.
    fs::path rest = path.lexically_relative(base);
    std::string text = rest == "." ? std::string() : rest.string();
    if (!text::utf8::valid(text)) return err("Invalid path encoding");
    text = slashed(std::move(text));
    const auto first = text.find_first_not_of('/');
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

Result<std::string> utf8_text(const fs::path& path) {
    std::string text = path.string();
    if (!text::utf8::valid(text)) return err("Invalid path encoding");
    return text;
}

fs::path normalised_payload(const fs::path& project, std::string_view stored) {
    fs::path path(slashed(std::string(stored)));
    // Lexical normalisation comes before links are resolved, so "a/link/../b" becomes "a/b"
    // wherever the link leads.
    return canonical_or_same((path.is_absolute() ? path : project / path).lexically_normal());
}

std::optional<fs::path> payload_below(const fs::path& base, std::string_view stored,
                                      std::initializer_list<std::string_view> folders) {
    fs::path path = fs::path(slashed(std::string(stored))).lexically_normal();
    // An absolute path outside the base turns into one that starts with "..": with base "/p",
    // "/q/a.png" becomes "../q/a.png", and its first component matches neither "resources" nor
    // "nodes".
    if (path.is_absolute()) path = path.lexically_relative(base);
    // "binds/../project.json.zarn" normalises to "project.json.zarn": the first component
    // decides, after normalisation.
    auto first = path.begin();
    // A second component is required, so "resources" on its own names no payload.
    if (first == path.end() || std::find(folders.begin(), folders.end(), first->string()) == folders.end() ||
        std::next(first) == path.end())
        return std::nullopt;
    return path;
}

Result<fs::path> confined_payload(const fs::path& project, std::string_view stored, std::string_view action) {
    auto refused = [&] {
        return err(
            fmt::format("Refusing to {} outside the project's resources/ and nodes/ folders: {}", action, stored));
    };
    auto base = canonical(project, "project");
    if (!base) return std::unexpected(base.error());
    const auto path = payload_below(*base, stored, {project_files::layout::RESOURCES, project_files::layout::NODES});
    if (!path) return refused();
    // Where the folder leads ("resources" may be a link to another disk); the write that follows
    // reaches the file without following any link the project did not recognise.
    const fs::path allowed = canonical_or_same(*base / *path->begin());
    const fs::path resolved = canonical_or_same(*base / *path);
    // A link inside the folder may lead back to the folder itself, which is no payload, so
    // equality is refused as well.
    if (!lies_under(resolved, allowed) || resolved == allowed) return refused();
    // The resolved form serves only the check; the path handed back still contains the project's
    // own links.
    return *base / *path;
}

bool payload_in_project(std::string_view source) { return source == "relative" || source == "managed"; }

}  // namespace asset_paths
