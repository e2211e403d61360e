// Texts of block annotations, headings, page breaks, rules and text lines drawn at random, for
// tests that check a rule holds on any block structure.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace block_structures {

// Up to 16 lines of one or two of the pieces each.
inline std::string random_text(std::mt19937& random, const std::vector<std::string_view>& pieces) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::string text;
    for (std::size_t n = pick(16); n > 0; --n) {
        text += pieces[pick(pieces.size())];
        if (pick(4) != 0) text += pieces[pick(pieces.size())];
        text += '\n';
    }
    return text;
}

}  // namespace block_structures
