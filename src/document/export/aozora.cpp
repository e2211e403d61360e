#include "export/aozora.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "export/plain.hpp"
#include "importer/formats/aozora/notation_characters.hpp"
#include "importer/formats/aozora/token.hpp"

namespace export_ {

using namespace model::vrt_ir;

namespace {

void write_lines(const Elements& elements, RubyStyle style, std::string& out) {
    for (const auto& element : elements) {
        write_aozora_block(element.node, style, out);
        out += '\n';
    }
}

void write_region(std::string_view open, std::string_view close, const Elements& elements, RubyStyle style,
                  std::string& out) {
    out += open;
    out += '\n';
    write_lines(elements, style, out);
    out += close;
}

std::string_view heading_word(std::uint8_t level) {
    if (level == 1) return "大見出し";
    if (level == 2) return "中見出し";
    return "小見出し";
}

// A text's words as the import reads them back, its notation characters written as their
// annotations.
std::string escaped(std::string_view text) {
    std::string out;
    importer::formats::aozora::append_notation_escaped(text, out);
    return out;
}

// The bytes of the first and of the last character of a UTF-8 text.
std::size_t first_char_size(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
std::size_t last_char_size(std::string_view text) {
    std::size_t size = 1;
    while (size < text.size() && (static_cast<unsigned char>(text[text.size() - size]) & 0xC0) == 0x80) ++size;
    return size;
}

// What a heading's annotation quotes: the words its line shows (its plain text without the
// readings), which the import finds there again. The quote must not hold what would make the
// annotation another: a "］" ends it, "区切り線" makes it a rule, and the first level word it
// holds is taken for the heading's level; nor a notation character, which the line shows as
// itself where the quote would read it as notation. So the quote is the longest stretch of the
// words that holds none of these; a heading that shows no words is quoted by the title the
// import gives such a section.
std::string heading_quote(const Nodes& content) {
    static const std::vector<std::string_view> UNQUOTABLE = [] {
        std::vector<std::string_view> pieces = {"］", "区切り線", "大見出し", "中見出し", "小見出し"};
        for (const auto& notation : importer::formats::aozora::NOTATION_CHARACTERS) {
            if (notation.written == importer::formats::aozora::NotationCharacter::Written::Always)
                pieces.push_back(notation.character);
        }
        return pieces;
    }();
    std::string words;
    for (const auto& child : content) write_plain_inline(child, words, Readings::Left);
    const std::string_view shown = words;
    std::string_view longest;
    // A stretch begins after the first character of the piece before it and ends before the last
    // character of the piece after it (for "］", around the whole piece); the pieces never overlap.
    std::size_t from = 0;
    while (true) {
        std::size_t at = shown.size();
        std::string_view piece;
        for (const auto candidate : UNQUOTABLE) {
            const std::size_t found = shown.find(candidate, from);
            if (found < at) {
                at = found;
                piece = candidate;
            }
        }
        const std::size_t to = piece.empty() ? at : at + piece.size() - last_char_size(piece);
        if (to > from && to - from > longest.size()) longest = shown.substr(from, to - from);
        if (piece.empty()) break;
        from = at + (piece.size() == first_char_size(piece) ? piece.size() : first_char_size(piece));
    }
    return longest.empty() ? std::string("無題") : std::string(longest);
}

// A heading's line: its words and the annotation that makes it a heading, after them. Words that
// end in "※" would make "※［＃…］" of it, a gaiji: the annotation then stands before them, where
// the import reads it all the same, and their last "※" needs no annotation of its own.
void write_heading(const node::Heading& heading, RubyStyle style, std::string& out) {
    static const std::string WRITTEN_MARK = escaped(GAIJI_MARK);
    std::string words;
    for (const auto& child : heading.content) write_aozora_inline(child, style, words);
    const auto annotation =
        fmt::format("［＃「{}」は{}］", heading_quote(heading.content), heading_word(heading.level));
    if (words.ends_with(WRITTEN_MARK))
        words.replace(words.size() - WRITTEN_MARK.size(), WRITTEN_MARK.size(), GAIJI_MARK);
    if (words.ends_with(GAIJI_MARK)) {
        out += annotation;
        out += words;
    } else {
        out += words;
        out += annotation;
    }
}

// An emphasis is written by its kind when the import reads that kind, as plain dots otherwise
// (the editor's "・", an empty style): an annotation of any other name would come back as a note.
std::string_view emphasis_word(std::string_view style) {
    using importer::formats::aozora::tokenizer::EMPHASIS_KINDS;
    const bool known = std::find(EMPHASIS_KINDS.begin(), EMPHASIS_KINDS.end(), style) != EMPHASIS_KINDS.end();
    return known ? style : EMPHASIS_KINDS.front();
}

// A heading kept inside its line's one-line indentation and alignment is written on one line
// with their annotations before it, as the import reads such a line: written as regions, they
// would hold it in a block, where a heading opens no section. Nothing is written, and false
// answered, for anything else (the line shapes only hold one of each).
bool write_heading_line(const VrtIrNode& node, RubyStyle style, std::string& out) {
    std::string marks;
    const VrtIrNode* at = &node;
    bool indented = false;
    bool aligned = false;
    while (true) {
        if (const auto* indentation = at->as<node::Indentation>(); indentation && !indented) {
            if (indentation->content.size() != 1) return false;
            marks += fmt::format("［＃{}字下げ］", indentation->chars);
            indented = true;
            at = &indentation->content.front().node;
        } else if (const auto* alignment = at->as<node::Alignment>(); alignment && !aligned) {
            if (alignment->content.size() != 1) return false;
            marks += alignment->align == "center" ? "［＃中寄せ］" : "［＃地付き］";
            aligned = true;
            at = &alignment->content.front().node;
        } else {
            break;
        }
    }
    const auto* heading = at->as<node::Heading>();
    if (!heading || at == &node) return false;
    out += marks;
    write_heading(*heading, style, out);
    return true;
}

}  // namespace

std::string aozora_font_size_label(std::int8_t level) {
    const int clamped = std::clamp<int>(level, -3, 3);
    const float scale = std::pow(1.25f, static_cast<float>(clamped));
    if (std::fabs(scale - std::floor(scale)) < 0.01f) {
        return fmt::format("{}倍", static_cast<int>(scale));
    }
    return fmt::format("文字サイズ{}", static_cast<int>(std::round(scale * 10.0f)));
}

void write_aozora_block(const VrtIrNode& node, RubyStyle style, std::string& out) {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Root>) {
                write_lines(value.elements, style, out);
            } else if constexpr (std::is_same_v<T, node::Paragraph>) {
                for (const auto& child : value.nodes) write_aozora_inline(child, style, out);
            } else if constexpr (std::is_same_v<T, node::Indentation>) {
                if (write_heading_line(node, style, out)) return;
                write_region(fmt::format("［＃ここから{}字下げ］", value.chars), "［＃ここで字下げ終わり］",
                             value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::Alignment>) {
                if (write_heading_line(node, style, out)) return;
                const std::string_view label = value.align == "center" ? "中揃え" : "地付き";
                write_region(fmt::format("［＃ここから{}］", label), fmt::format("［＃ここで{}終わり］", label),
                             value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::Table>) {
                write_region("［＃ここから表組み］", "［＃ここで表組み終わり］", value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::Box>) {
                write_region("［＃ここから罫囲み］", "［＃ここで罫囲み終わり］", value.elements, style, out);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                for (const auto& element : value.children) write_aozora_block(element.node, style, out);
            } else if constexpr (std::is_same_v<T, node::PageBreak>) {
                out += "［＃改ページ］";
            } else if constexpr (std::is_same_v<T, node::Rule>) {
                out += "［＃区切り線］";
            } else {
                write_aozora_inline(node, style, out);
            }
        },
        node.value());
}

void write_aozora_inline(const VrtIrNode& node, RubyStyle style, std::string& out) {
    auto wrapped = [&](std::string_view open, const Child& inner, std::string_view close) {
        out += open;
        write_aozora_inline(*inner, style, out);
        out += close;
    };
    auto styled = [&](std::string_view word, const Child& inner) {
        wrapped(fmt::format("［＃ここから{}］", word), inner, fmt::format("［＃ここで{}終わり］", word));
    };
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Text>) {
                importer::formats::aozora::append_notation_escaped(value.text, out);
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                out += style.format(
                    ruby_base_text(value, GaijiInBase::Annotation, importer::formats::aozora::append_notation_escaped),
                    escaped(value.text));
            } else if constexpr (std::is_same_v<T, node::Bold>) {
                wrapped("［＃太字］", value.content, "［＃太字終わり］");
            } else if constexpr (std::is_same_v<T, node::Italic>) {
                wrapped("［＃斜体］", value.content, "［＃斜体終わり］");
            } else if constexpr (std::is_same_v<T, node::Underline>) {
                wrapped("［＃下線］", value.content, "［＃下線終わり］");
            } else if constexpr (std::is_same_v<T, node::Emphasis>) {
                styled(emphasis_word(value.style), value.content);
            } else if constexpr (std::is_same_v<T, node::SideLine>) {
                // The import reads one side line, "傍線", whatever its stored style ("solid" from an
                // import, "line" from the editor).
                styled("傍線", value.content);
            } else if constexpr (std::is_same_v<T, node::FontSize>) {
                wrapped(fmt::format("［＃{}］", aozora_font_size_label(value.level)), value.content,
                        "［＃文字サイズ終わり］");
            } else if constexpr (std::is_same_v<T, node::Color> || std::is_same_v<T, node::BackgroundColor> ||
                                 std::is_same_v<T, node::FontFamily>) {
                write_aozora_inline(*value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::Note>) {
                out += fmt::format("［＃{}］", value.text);
            } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                out += fmt::format("※［＃{}］", value.text);
            } else if constexpr (std::is_same_v<T, node::Kaeriten>) {
                out += fmt::format("［＃（{}）］", value.text);
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                write_heading(value, style, out);
            } else if constexpr (std::is_same_v<T, node::Warichu>) {
                out += "［＃割り注］";
                write_warichu_lines(value, "\n", out,
                                    [&](const VrtIrNode& child) { write_aozora_inline(child, style, out); });
                out += "［＃割り注終わり］";
            } else if constexpr (std::is_same_v<T, node::Image>) {
                out += fmt::format("［＃{}({})入る］", value.alt, value.src);
            } else if constexpr (std::is_same_v<T, node::Video>) {
                out += fmt::format("［＃動画({}/{})入る］", value.provider, value.src);
            } else if constexpr (std::is_same_v<T, node::Box>) {
                // A boxed word inside a line: the words, then the forward reference that boxes them.
                std::string words;
                for (const auto& element : value.elements) write_aozora_inline(element.node, style, words);
                out += words;
                out += fmt::format("［＃「{}」は罫囲み］", words);
            }
        },
        node.value());
}

Result<std::string> AozoraExporter::export_node(const VrtIrNode& root) const {
    std::string out;
    write_aozora_block(root, style_, out);
    drop_final_line_end(out);
    return out;
}

}  // namespace export_
