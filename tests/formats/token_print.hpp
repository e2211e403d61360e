// Readable tokens in test failures.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "importer/formats/aozora/token.hpp"

namespace importer::formats::aozora::tokenizer {

// The tests of braces are a chain of early returns, one per alternative whose fields are worth
// printing; an alternative that matches none reaches the index at the end.
inline std::string describe(const Token& token) {
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            namespace k = token;
            // The lambda is instantiated once per alternative, and if constexpr drops the branches
            // that don't match, so t.base need exist only in Ruby. A plain if would not compile.
            if constexpr (std::is_same_v<T, k::Text>) return fmt::format("Text '{}'", t.text);
            if constexpr (std::is_same_v<T, k::Ruby>) return fmt::format("Ruby ('{}', '{}')", t.base, t.reading);
            if constexpr (std::is_same_v<T, k::Note>) return fmt::format("Note '{}'", t.text);
            if constexpr (std::is_same_v<T, k::Gaiji>) return fmt::format("Gaiji '{}'", t.text);
            if constexpr (std::is_same_v<T, k::Kaeriten>) return fmt::format("Kaeriten '{}'", t.text);
            if constexpr (std::is_same_v<T, k::IndentStart>) return fmt::format("IndentStart {}", t.chars);
            if constexpr (std::is_same_v<T, k::Indent>) return fmt::format("Indent {}", t.chars);
            if constexpr (std::is_same_v<T, k::Heading>) return fmt::format("Heading ({}, '{}')", t.level, t.title);
            if constexpr (std::is_same_v<T, k::AlignStart>) {
                // AlignStart{"right", true} prints as "AlignStart right one line", and with false
                // as "AlignStart right".
                return fmt::format("AlignStart {}{}", t.align, t.one_line ? " one line" : "");
            }
            if constexpr (std::is_same_v<T, k::Image>) return fmt::format("Image ({}, '{}')", t.src, t.alt);
            if constexpr (std::is_same_v<T, k::EmphasisStart>) return fmt::format("EmphasisStart {}", t.kind);
            if constexpr (std::is_same_v<T, k::SideLineStart>) return fmt::format("SideLineStart {}", t.style);
            // Only the size is shown: FontSize{1.5F, "文字サイズ15"} prints as "FontSize 1.5".
            if constexpr (std::is_same_v<T, k::FontSize>) return fmt::format("FontSize {}", t.size);
            if constexpr (std::is_same_v<T, k::ForwardReference>) {
                // The mark is cast because fmt does not format an arbitrary enum by itself, so it
                // shows as a number.
                return fmt::format("ForwardReference ({}, '{}', '{}')", static_cast<int>(t.mark), t.style, t.quoted);
            }
            // The visitor sees only the alternative, so it is wrapped in a Token again to learn
            // its index; fields are not shown.
            return fmt::format("variant {}", Token(t).index());
        },
        token);
}

// GoogleTest's printing hook, inline so that several sources can include it.
inline void PrintTo(const Token& token, std::ostream* os) { *os << describe(token); }

}  // namespace importer::formats::aozora::tokenizer
