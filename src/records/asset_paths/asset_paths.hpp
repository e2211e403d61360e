// Path helpers of the asset operations: canonical forms with the fall-backs the operations
// allow, "lies under" as a component-wise prefix, and the project-relative text of a payload.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace asset_paths {

namespace fs = std::filesystem;

// Every "\" read as "/".
std::string slashed(std::string text);

// A status query that follows symbolic links succeeds.
bool exists(const fs::path& path);

// The canonical path ("Failed to canonicalize {what} path: {system error}" when it cannot be had).
Result<fs::path> canonical(const fs::path& path, std::string_view what);
// The canonical form of the existing part, the rest appended lexically; the path itself when
// even that fails.
fs::path canonical_or_same(const fs::path& path);

// True when `path` equals `base` or lies below it, compared component by component.
bool lies_under(const fs::path& path, const fs::path& base);

// The part of `path` after `base` (which it lies under), "\" read as "/", no leading "/";
// "Invalid path encoding" when it is not UTF-8.
Result<std::string> relative_text(const fs::path& path, const fs::path& base);

// The path as UTF-8 text ("Invalid path encoding" otherwise).
Result<std::string> utf8_text(const fs::path& path);

// Where a payload stored in the project (source "relative" or "managed") resolves to, in one
// form for comparisons: "resources/a.png", "./resources/a.png" and "resources\a.png" agree.
fs::path normalised_payload(const fs::path& project, std::string_view stored);

// The stored path relative to the project's canonical folder `base`, lexically normal, when it
// names an entry below one of `folders`; none otherwise. No link is resolved: "resources/../nodes"
// is "nodes", and what a link on the way would reach is left to the caller's walk.
std::optional<fs::path> payload_below(const fs::path& base, std::string_view stored,
                                      std::initializer_list<std::string_view> folders);

// Where a payload write for the stored path may act: the file in the canonical project, which
// lies under what its "resources" or "nodes" folder leads to after normalisation and after
// resolving every symbolic link. Anything else is refused ("Refusing to {action} outside the project's
// resources/ and nodes/ folders: {stored}").
Result<fs::path> confined_payload(const fs::path& project, std::string_view stored, std::string_view action);

// True for the sources whose payload lies inside the project.
bool payload_in_project(std::string_view source);

}  // namespace asset_paths
