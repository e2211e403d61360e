// Small measures and case mapping on UTF-8 text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

// The number of Unicode scalar values in valid UTF-8: every byte but a continuation byte
// starts one.
std::size_t scalar_count(std::string_view text);

// Full Unicode lower-casing, the same in every locale (so "İ" becomes "i" and a combining
// dot). A malformed sequence becomes U+FFFD.
std::string lowercase(std::string_view text);

}  // namespace text::utf8
