// The UUID that ends a record file's name, by which record readers key files.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace types {

// The lower-case UUID at the end of a record file's stem ("chapter-<uuid>.json"
// gives the uuid), or none. Record readers that scan a folder key files by it.
std::optional<std::string> extract_uuid_from_filename(const std::filesystem::path& path);

// Whether `text` at `pos` starts a lower-case hyphenated UUID (8-4-4-4-12 hex digits).
bool lower_uuid_at(std::string_view text, std::size_t pos);

}  // namespace types
