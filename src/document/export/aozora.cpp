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

// A heading's words as written, for its line and its quote alike: a bare "］" would end the
// quote's annotation, so it is written as the annotation that names it, as "［" always is. The
// brackets the words' own notation opens and closes stay.
std::string heading_words(const Nodes& content, RubyStyle style) {
    static const std::string WRITTEN_CLOSE = [] {
        using importer::formats::aozora::NOTATION_CHARACTERS;
        const auto close = std::find_if(NOTATION_CHARACTERS.begin(), NOTATION_CHARACTERS.end(),
                                        [](const auto& notation) { return notation.character == "］"; });
        return fmt::format("{}［＃{}］", GAIJI_MARK, close->annotation);
    }();
    std::string written;
    for (const auto& child : content) write_aozora_inline(child, style, written);
    std::string out;
    int open = 0;
    for (std::size_t at = 0; at < written.size();) {
        const std::string_view rest = std::string_view(written).substr(at);
        if (rest.starts_with("［")) {
            ++open;
        } else if (rest.starts_with("］")) {
            if (open == 0) {
                out += WRITTEN_CLOSE;
                at += std::string_view("］").size();
                continue;
            }
            --open;
        }
        out += written[at++];
    }
    return out;
}

// A heading's line: its words, then the annotation that quotes them as written. A heading with
// nothing to write is quoted by the title the import gives such a section: an empty quote makes
// no heading.
void write_heading(const node::Heading& heading, RubyStyle style, std::string& out) {
    const std::string words = heading_words(heading.content, style);
    out += words;
    out += fmt::format("［＃「{}」は{}］", words.empty() ? "無題" : words, heading_word(heading.level));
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
