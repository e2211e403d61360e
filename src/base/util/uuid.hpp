// UUIDs: version-7 generation (time-ordered: 48 bits of Unix milliseconds, then random bits)
// and parsing of the 36-character hyphenated text. Text is always written in lower case;
// parsing accepts hexadecimal digits of either case.
#pragma once
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
    std::string to_string() const;
    // The same text without a string to hold it: a writer of many ids allocates none.
    static constexpr std::size_t TEXT_SIZE = 36;
    std::array<char, TEXT_SIZE> text() const;
    // The version nibble (7 for the ids this system makes).
    int version() const { return bytes[6] >> 4; }
    // For a version-7 id: the Unix milliseconds it carries.
    std::uint64_t unix_millis() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// A new version-7 id. Ids made by one process are strictly increasing, even within one
// millisecond (a 12-bit counter follows the time, as RFC 9562 method 1 allows).
Uuid new_uuid_v7();
// The same, as lower-case text.
std::string new_uuid_v7_text();
// A random (version-4) id as lower-case text.
std::string new_uuid_v4_text();
// A version-7 id for the given time, with fresh random bits (no ordering guarantee).
Uuid uuid_v7_at(std::chrono::system_clock::time_point time);

// Parses the hyphenated form (hyphens at 8, 13, 18 and 23; hex digits of either case).
// Error: "invalid UUID `text`".
Result<Uuid> parse_uuid(std::string_view text);
// True when the text is the hyphenated form in lower case (the form this system writes).
bool is_canonical_uuid(std::string_view text);

}  // namespace util
