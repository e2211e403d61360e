// Hexadecimal digits as the readers of URLs, UUIDs and JSON escapes take them.
#pragma once

namespace util {

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace util
