// Errors of JSON reading, with the reader's exact texts.
//
//   json::Error        message + optional position; to_string() appends " at line L column C".
//   json::Status       std::expected<void, Error>;   json::Expected<T> = std::expected<T, Error>.
//   json::Unexpected   a found value as the typed-reading texts describe it:
//                      "null", "boolean `true`", "integer `5`", "integer `-5`", "floating point `1.5`",
//                      "string \"a\"", "sequence", "map" (plus "unit variant" and free text).
//   Text builders:     invalid_type(found, "a string")   -> "invalid type: integer `5`, expected a string"
//                      invalid_value(found, "u8")        -> "invalid value: integer `300`, expected u8"
//                      invalid_length(2, "struct X with 6 elements")
//                      missing_field("id"), duplicate_field("id"),
//                      unknown_variant("x", {"a","b"}) -> "unknown variant `x`, expected `a` or `b`"
//                      custom("any text")
// Typed-reading errors carry no position until a text reader fixes it; reading from a value never
// adds one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace json {

struct Error {
    std::string message;
    std::size_t line = 0;  // 0: no position known
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    // The message, with " at line L column C" when a position is known.
    std::string to_string() const;
};

using Status = std::expected<void, Error>;
template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A found value in the words of the typed-reading texts.
class Unexpected {
public:
    static Unexpected null() { return Unexpected(Kind::Null); }
    static Unexpected boolean(bool b);
    static Unexpected unsigned_integer(std::uint64_t v);
    static Unexpected signed_integer(std::int64_t v);
    static Unexpected floating(double v);
    static Unexpected string(std::string_view s);
    static Unexpected sequence() { return Unexpected(Kind::Sequence); }
    static Unexpected map() { return Unexpected(Kind::Map); }
    static Unexpected unit_variant() { return other("unit variant"); }
    static Unexpected other(std::string_view text);

    const std::string& text() const { return text_; }

private:
    enum class Kind { Null, Sequence, Map, Text };
    explicit Unexpected(Kind k);
    std::string text_;
};

Error invalid_type(const Unexpected& found, std::string_view expected);
Error invalid_value(const Unexpected& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
Error custom(std::string message);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`" (the expected-list wording of the texts above).
std::string one_of(std::span<const std::string_view> names);

// A quoted offending text kept short: beyond `limit` bytes it is cut on a character boundary
// and ends in "… (N bytes)".
std::string cut_for_message(std::string_view text, std::size_t limit = 200);

// Rust's Debug form of a string: in double quotes, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string debug_quoted(std::string_view s);

}  // namespace json
