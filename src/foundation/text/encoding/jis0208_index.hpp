// The Shift_JIS two-byte table: the code point of every pointer, 0 where none.
#pragma once
#include <array>

namespace text::encoding {

extern const std::array<char16_t, 11104> JIS0208_INDEX;

}  // namespace text::encoding
