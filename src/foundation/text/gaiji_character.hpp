// The character a gaiji annotation (its text between "※［＃" and "］") names by its code: a JIS X
// 0213 plane, row and cell after "第3水準" or "第4水準" ("「木＋越」、第3水準1-86-11"), or a Unicode
// code point ("U+6A3E", "UCS-6A3E"). The JIS cells are read through the C library's EUC-JISX0213
// converter, so some name two code points (a kana with its combining mark).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text::gaiji {

// The character as UTF-8; nothing when the annotation names no code, or one that stands for no
// character (or the converter is missing).
std::optional<std::string> named_character(std::string_view annotation);

}  // namespace text::gaiji
