/*
 * Builds the error texts of JSON reading. Unexpected turns a found value into a short phrase, and
 * the invalid_type and invalid_value builders join that phrase with what was expected into an
 * Error. The builders leave line at 0, so to_string() gives the bare message until a position is
 * filled in. String values pass through debug_quoted, which makes control characters and broken
 * UTF-8 visible, while cut_for_message shortens long text without splitting a character.
 */
#include "json/error.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "json/write.hpp"
#include "text/utf8.hpp"

namespace json {

std::string Error::to_string() const {
    if (!has_position()) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

Unexpected::Unexpected(Kind k) {
    switch (k) {
        case Kind::Null: text_ = "null"; break;
        case Kind::Sequence: text_ = "sequence"; break;
        case Kind::Map: text_ = "map"; break;
        // Left empty here; other() fills in the text right after construction.
        case Kind::Text: break;
    }
}

Unexpected Unexpected::boolean(bool b) { return other(b ? "boolean `true`" : "boolean `false`"); }
Unexpected Unexpected::unsigned_integer(std::uint64_t v) { return other(fmt::format("integer `{}`", v)); }
Unexpected Unexpected::signed_integer(std::int64_t v) { return other(fmt::format("integer `{}`", v)); }
Unexpected Unexpected::floating(double v) { return other(fmt::format("floating point `{}`", format_f64(v))); }
Unexpected Unexpected::string(std::string_view s) { return other("string " + debug_quoted(s)); }

Unexpected Unexpected::other(std::string_view text) {
    Unexpected u(Kind::Text);
    u.text_ = std::string(text);
    return u;
}

Error invalid_type(const Unexpected& found, std::string_view expected) {
    return Error{fmt::format("invalid type: {}, expected {}", found.text(), expected)};
}
Error invalid_value(const Unexpected& found, std::string_view expected) {
    return Error{fmt::format("invalid value: {}, expected {}", found.text(), expected)};
}
Error invalid_length(std::size_t length, std::string_view expected) {
    return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}
Error missing_field(std::string_view field) { return Error{fmt::format("missing field `{}`", field)}; }
Error duplicate_field(std::string_view field) { return Error{fmt::format("duplicate field `{}`", field)}; }

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
    if (expected.empty()) return Error{fmt::format("unknown variant `{}`, there are no variants", variant)};
    return Error{fmt::format("unknown variant `{}`, expected {}", variant, one_of(expected))};
}

Error custom(std::string message) { return Error{std::move(message)}; }

std::string one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0: return "";
        case 1: return fmt::format("`{}`", names[0]);
        case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
        // Three or more names make a plain comma list, with no "or" before the last one.
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ", ";
                out += fmt::format("`{}`", names[i]);
            }
            return out;
        }
    }
}

namespace {

// Characters that Rust's Debug form writes as \u{..}: separators, controls, format characters,
// surrogates, private use and unassigned code points (the space itself excepted), and
// grapheme-extending marks.
bool escaped_in_debug(char32_t cp) {
    // Printable ASCII and the C0 controls are settled here without a Unicode lookup. The space
    // passes as printable at this point, before the separator case below could catch it. DEL
    // (0x7F) is just outside the range and is escaped below as a control character.
    if (cp < 0x7F) return cp < 0x20;
    auto c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: return true;
        default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

}  // namespace

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    // The step is the decoded length, not one byte, so i stands at the start of a sequence on each
    // pass.
    for (std::size_t i = 0; i < s.size();) {
        text::utf8::Sequence q = text::utf8::decode(s, i);
        char32_t cp = q.code_point;
        std::size_t len = q.length;
        // Validity is tested before the code point is used, since a broken sequence has no
        // character to show.
        if (!q.valid) {  // not UTF-8: shown as the replacement character
            out += text::utf8::REPLACEMENT_TEXT;
            i += len;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (escaped_in_debug(cp)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    // Copies the original bytes, which are already valid UTF-8, instead of
                    // encoding the code point again.
                    out.append(s.substr(i, len));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string cut_for_message(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The early return guarantees that text[end] exists. Stepping back over continuation bytes
    // (10xxxxxx) leaves end at the start of a character: "abcé" has 5 bytes, so with limit 4
    // text[4] is the second byte of "é", end drops to 3 and the result is "abc… (5 bytes)".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return fmt::format("{}… ({} bytes)", text.substr(0, end), text.size());
}

}  // namespace json
