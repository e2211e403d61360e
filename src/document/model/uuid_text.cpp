/*
 * Parses the text of a UUID by first picking a body out of one of four accepted shapes and then
 * turning its digits into 16 bytes. The shape check in parse_uuid_text looks at length, braces,
 * prefix and hyphen places, and read_digits does the conversion. When either step fails, the
 * original text goes to diagnose, which walks it again only to word the error. The good path
 * therefore never pays for building messages, but a change to the accepted shapes must be made in
 * both places.
 */
#include "model/uuid_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "text/utf8.hpp"
#include "util/hex.hpp"

namespace model {
namespace {

// Reads exactly 32 hex digits, skipping hyphens.
bool read_digits(std::string_view text, std::array<std::uint8_t, 16>& out) {
    std::size_t nibble = 0;
    for (char c : text) {
        if (c == '-') continue;
        int v = util::hex_digit_value(c);
        if (v < 0 || nibble >= 32) return false;
        auto& byte = out[nibble / 2];
        // The even digit of a pair overwrites the byte and the odd one is added to it: for "3f"
        // the byte becomes 0x30, then 0x3f.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
        ++nibble;
    }
    return nibble == 32;
}

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place != (text[i] == '-')) return false;
        if (!hyphen_place && util::hex_digit_value(text[i]) < 0) return false;
    }
    return true;
}

std::string failure(std::string_view reason) { return fmt::format("UUID parsing failed: {}", reason); }

std::string diagnose(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    std::string_view inner = text;
    std::size_t offset = 0;
    bool wrapped = false;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        inner = text.substr(1, text.size() - 2);
        offset = 1;
        wrapped = true;
    } else if (text.starts_with(urn)) {
        inner = text.substr(urn.size());
        offset = urn.size();
        wrapped = true;
    }
    // Empty braces or a bare prefix count as one empty group, so they get the group count text and
    // not a length error.
    if (wrapped && inner.empty()) return failure("invalid group count: expected 5, found 1");

    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '-' || util::hex_digit_value(c) >= 0) continue;
        // The character's decoded length lets the message quote a whole multi-byte character. The
        // position is a byte count from 1 in the full text: in "{g}" the "g" is at 0 + 1 + 1 = 2.
        std::size_t len = text::utf8::decode(inner, i).length;
        return failure(
            fmt::format("invalid character: expected an optional prefix of `urn:uuid:` followed by "
                        "[0-9a-fA-F-], found `{}` at {}",
                        inner.substr(i, len), offset + i + 1));
    }

    auto hyphens = static_cast<std::size_t>(std::count(inner.begin(), inner.end(), '-'));
    if (!wrapped && hyphens == 0) {
        return failure(fmt::format("invalid length: expected length 32 for simple format, found {}", text.size()));
    }
    if (hyphens != 4) return failure(fmt::format("invalid group count: expected 5, found {}", hyphens + 1));

    constexpr std::size_t group_lengths[] = {8, 4, 4, 4, 12};
    std::size_t start = 0;
    for (std::size_t group = 0; group < 4; ++group) {
        // Exactly four hyphens were counted above, so each of these four searches finds one.
        std::size_t hyphen = inner.find('-', start);
        std::size_t length = hyphen - start;
        if (length != group_lengths[group]) {
            return failure(fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                       group_lengths[group], length));
        }
        start = hyphen + 1;
    }
    // The last group is measured against the whole text, wrapper included.
    std::size_t last = text.size() >= 24 ? text.size() - 24 : 0;
    return failure(fmt::format("invalid group length in group 4: expected 12, found {}", last));
}

}  // namespace

Result<util::Uuid> parse_uuid_text(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    std::string_view body;
    if (text.size() == 32) {
        body = text;
    } else if (is_hyphenated(text)) {
        body = text;
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36))) {
        body = text.substr(1, 36);
    } else if (text.size() == 45 && text.starts_with(urn) && is_hyphenated(text.substr(urn.size()))) {
        body = text.substr(urn.size());
    }
    util::Uuid id;
    // A 32-byte text was let through on length alone. If it holds a hyphen or another character,
    // read_digits refuses it here.
    if (!body.empty() && read_digits(body, id.bytes)) {
        return id;
    }
    return std::unexpected(diagnose(text));
}

}  // namespace model
