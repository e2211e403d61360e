/*
 * Finds a lowercase UUID at the end of a file name's stem, ignoring what stands before it:
 * "note-<uuid>.md" yields the UUID.
 */
#include "types/uuid_filename.hpp"

#include "text/utf8.hpp"

namespace types {

namespace {
// 32 hex digits and 4 hyphens, in groups of 8-4-4-4-12.
constexpr std::size_t UUID_LENGTH = 36;
}

bool lower_uuid_at(std::string_view text, std::size_t pos) {
    if (pos + UUID_LENGTH > text.size()) return false;
    for (std::size_t i = 0; i < UUID_LENGTH; ++i) {
        char c = text[pos + i];
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        bool ok = hyphen_place ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> extract_uuid_from_filename(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string stem = name.stem().string();
    // The length test must come before the subtraction below, which would wrap around for a
    // shorter stem.
    if (!text::utf8::valid(stem) || stem.size() < UUID_LENGTH) return std::nullopt;
    std::size_t start = stem.size() - UUID_LENGTH;
    if (!lower_uuid_at(stem, start)) return std::nullopt;
    return stem.substr(start);
}

}  // namespace types
