// One piece of an Aozora-style line: a run of text or one recognised notation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace importer::formats::aozora::tokenizer {

// The emphasis kinds an annotation may name ("［＃「あいう」に丸傍点］"), the plain one first.
inline constexpr std::array<std::string_view, 8> EMPHASIS_KINDS = {
    "傍点", "丸傍点", "白丸傍点", "黒三角傍点", "白三角傍点", "二重丸傍点", "蛇の目傍点", "ばつ傍点",
};

namespace token {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Ruby {
    std::string base;
    std::string reading;
    bool operator==(const Ruby&) const = default;
};
// An annotation no rule gave a meaning to: its text between "［＃" and "］".
struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
};
struct Gaiji {
    std::string text;
    bool operator==(const Gaiji&) const = default;
};
struct Kaeriten {
    std::string text;
    bool operator==(const Kaeriten&) const = default;
};
struct IndentStart {
    std::uint32_t chars = 0;
    bool operator==(const IndentStart&) const = default;
};
struct IndentEnd {
    bool operator==(const IndentEnd&) const = default;
};
// Indents the line it stands on only.
struct Indent {
    std::uint32_t chars = 0;
    bool operator==(const Indent&) const = default;
};
struct Heading {
    std::uint8_t level = 0;
    std::string title;
    bool operator==(const Heading&) const = default;
};
struct AlignStart {
    std::string align;  // "right" or "center"
    // The form without "ここから": it aligns its own line, no block is opened.
    bool one_line = false;
    bool operator==(const AlignStart&) const = default;
};
struct AlignEnd {
    bool operator==(const AlignEnd&) const = default;
};
struct WarichuStart {
    bool operator==(const WarichuStart&) const = default;
};
struct WarichuEnd {
    bool operator==(const WarichuEnd&) const = default;
};
struct PageBreak {
    bool operator==(const PageBreak&) const = default;
};
struct Rule {
    bool operator==(const Rule&) const = default;
};
struct Image {
    std::string src;
    std::string alt;
    bool operator==(const Image&) const = default;
};
struct EmphasisStart {
    std::string kind;
    bool operator==(const EmphasisStart&) const = default;
};
struct EmphasisEnd {
    std::string kind;
    bool operator==(const EmphasisEnd&) const = default;
};
struct SideLineStart {
    std::string style;
    bool operator==(const SideLineStart&) const = default;
};
struct SideLineEnd {
    bool operator==(const SideLineEnd&) const = default;
};
struct FontSize {
    float size = 1.0F;
    // The annotation as written ("２倍", "文字サイズ15").
    std::string label;
    bool operator==(const FontSize&) const = default;
};
struct TableStart {
    bool operator==(const TableStart&) const = default;
};
struct TableEnd {
    bool operator==(const TableEnd&) const = default;
};
struct BoxStart {
    bool operator==(const BoxStart&) const = default;
};
struct BoxEnd {
    bool operator==(const BoxEnd&) const = default;
};
// "［＃「あいう」に傍点］", "［＃「あいう」に傍線］", "［＃「あいう」は罫囲み］": marks the text just
// before it that shows the quoted words.
struct ForwardReference {
    enum class Mark : std::uint8_t { Emphasis, SideLine, Box };
    Mark mark = Mark::Emphasis;
    // The emphasis kind ("傍点"), "solid" for a side line, empty for a box.
    std::string style;
    std::string quoted;
    bool operator==(const ForwardReference&) const = default;
};
}  // namespace token

using Token =
    std::variant<token::Text, token::Ruby, token::Note, token::Gaiji, token::Kaeriten, token::IndentStart,
                 token::IndentEnd, token::Indent, token::Heading, token::AlignStart, token::AlignEnd,
                 token::WarichuStart, token::WarichuEnd, token::PageBreak, token::Rule, token::Image,
                 token::EmphasisStart, token::EmphasisEnd, token::SideLineStart, token::SideLineEnd, token::FontSize,
                 token::TableStart, token::TableEnd, token::BoxStart, token::BoxEnd, token::ForwardReference>;

}  // namespace importer::formats::aozora::tokenizer
