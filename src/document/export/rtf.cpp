/*
 * Renders a document tree as one RTF string. export_node puts down the header, passes the root to
 * write_rtf_block and closes the group the header opened. Container nodes recurse through
 * write_elements, and whatever is not a block goes on to write_rtf_inline; both append to the same
 * string, so output order is tree order. Words from the document pass through escape_rtf_text,
 * while control words are appended raw. Formatting is ended by explicit resets to the header's
 * body values, not by nested RTF groups.
 */
#include "export/rtf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace export_ {

using namespace model::vrt_ir;

namespace {

constexpr std::string_view HEADER =
    "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041\n"
    "{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs24\n";

void append_unicode_unit(std::uint16_t unit, std::string& out) {
    out += fmt::format("\\u{}?", static_cast<std::int16_t>(unit));
}

// The left indent in twips; an imported indent can be far beyond what a 32-bit product
// holds, so the product is taken in 64 bits and clamped instead of wrapping.
std::int32_t indent_twips(std::int32_t chars) {
    // 240 twips are 12 points, one full-width character at the body size: an indent of 2 gives
    // 480.
    const std::int64_t twips = static_cast<std::int64_t>(chars) * 240;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(twips, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// An empty or unknown value counts as left, so the caller gets one alignment word whatever the
// input.
std::string_view paragraph_alignment(const std::string& align) {
    if (align == "right") return "\\qr";
    if (align == "center") return "\\qc";
    return "\\ql";
}

int font_size_half_points(std::int8_t level) {
    // Each step scales the 24 half points by 1.25, and \fs needs a whole number: level 3 gives
    // 46.875, so 47, and level -3 gives 12.288, so 12. Levels beyond these limits get the same
    // sizes.
    const int clamped = std::clamp<int>(level, -3, 3);
    return static_cast<int>(std::round(24.0f * std::pow(1.25f, static_cast<float>(clamped))));
}

// Half points again, all above the body's 24; level 0 and those over 2 share the smallest.
std::string_view heading_size(std::uint8_t level) {
    if (level == 1) return "32";
    if (level == 2) return "28";
    return "26";
}

void write_elements(const Elements& elements, RubyStyle style, std::string& out) {
    for (const auto& element : elements) write_rtf_block(element.node, style, out);
}

}  // namespace

std::string escape_rtf_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const text::utf8::Sequence sequence = text::utf8::decode(text, pos);
        // The loop advances only by this length, so it must be at least one for invalid bytes too.
        pos += sequence.length;
        // Malformed input does not fail the export: it shows as the replacement character.
        const char32_t c = sequence.valid ? sequence.code_point : text::utf8::REPLACEMENT;
        if (c == U'\\') {
            out += "\\\\";
        } else if (c == U'{') {
            out += "\\{";
        } else if (c == U'}') {
            out += "\\}";
        } else if (c == U'\n') {
            // A line break, not \par, keeps the text in the same paragraph; the raw newline ends
            // the control word and is not shown by RTF readers.
            out += "\\line\n";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            append_unicode_unit(static_cast<std::uint16_t>(c), out);
        } else {
            const char32_t offset = c - 0x10000;
            append_unicode_unit(static_cast<std::uint16_t>(0xD800 + (offset >> 10)), out);
            append_unicode_unit(static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF)), out);
        }
    }
    return out;
}

void write_rtf_block(const VrtIrNode& node, RubyStyle style, std::string& out) {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Root> || std::is_same_v<T, node::Box>) {
                write_elements(value.elements, style, out);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                write_elements(value.children, style, out);
            } else if constexpr (std::is_same_v<T, node::Table>) {
                write_elements(value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::Paragraph>) {
                for (const auto& child : value.nodes) write_rtf_inline(child, style, out);
                // Written even when there are no child nodes, so an empty paragraph remains as a
                // blank line.
                out += "\\par\n";
            } else if constexpr (std::is_same_v<T, node::Indentation>) {
                // \pard clears the paragraph settings in force but not the character ones, so font
                // and size are stated again.
                out += fmt::format("\\pard\\li{}\\f0\\fs24\n", indent_twips(value.chars));
                write_elements(value.content, style, out);
                // Paragraph settings carry over past \par in RTF; without this reset the indent
                // would spread to the blocks that follow.
                out += "\\pard\\f0\\fs24\n";
            } else if constexpr (std::is_same_v<T, node::Alignment>) {
                out += fmt::format("\\pard{}\\f0\\fs24\n", paragraph_alignment(value.align));
                write_elements(value.content, style, out);
                out += "\\pard\\ql\\f0\\fs24\n";
            } else if constexpr (std::is_same_v<T, node::PageBreak>) {
                out += "\\page\n";
            } else if constexpr (std::is_same_v<T, node::Rule>) {
                out += "\\line\n--------------------------------\n\\line\n";
            } else {
                // Passes the node itself, not the visited value, because write_rtf_inline does its
                // own visit.
                write_rtf_inline(node, style, out);
            }
        },
        node.value());
}

void write_rtf_inline(const VrtIrNode& node, RubyStyle style, std::string& out) {
    // The opening and closing words end in a space, which RTF takes as the delimiter and does not
    // show. Without it, bold text starting with 1 would read as the control word \b1.
    auto wrapped = [&](std::string_view open, const Child& inner, std::string_view close) {
        out += open;
        write_rtf_inline(*inner, style, out);
        out += close;
    };
    auto children = [&](const Nodes& nodes) {
        for (const auto& child : nodes) write_rtf_inline(child, style, out);
    };
    // The Aozora-style marks of what RTF cannot express are escaped with the words they hold,
    // so the file stays ASCII whatever encoding it is written in.
    auto mark = [&](const std::string& text) { out += escape_rtf_text(text); };
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Text>) {
                out += escape_rtf_text(value.text);
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                out += escape_rtf_text(style.format(ruby_base_text(value, GaijiInBase::Annotation), value.text));
            } else if constexpr (std::is_same_v<T, node::Bold>) {
                wrapped("\\b ", value.content, "\\b0 ");
            } else if constexpr (std::is_same_v<T, node::Italic>) {
                wrapped("\\i ", value.content, "\\i0 ");
            } else if constexpr (std::is_same_v<T, node::Underline> || std::is_same_v<T, node::Emphasis>) {
                wrapped("\\ul ", value.content, "\\ulnone ");
            } else if constexpr (std::is_same_v<T, node::Color> || std::is_same_v<T, node::BackgroundColor> ||
                                 std::is_same_v<T, node::SideLine> || std::is_same_v<T, node::FontFamily>) {
                // Only the content is written: the header declares a single font and no colour
                // table for such formatting to refer to.
                write_rtf_inline(*value.content, style, out);
            } else if constexpr (std::is_same_v<T, node::FontSize>) {
                wrapped(fmt::format("\\fs{} ", font_size_half_points(value.level)), value.content, "\\fs24 ");
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                // The leading \par ends any line in progress, so the heading starts on its own
                // line.
                out += fmt::format("\\par\\b\\fs{} ", heading_size(value.level));
                children(value.content);
                out += "\\b0\\fs24\\par\n";
            } else if constexpr (std::is_same_v<T, node::Note>) {
                // Doubled braces are fmt's escape for a literal one. The note sits in its own
                // group, and \* lets a reader that does not know the destination skip it whole.
                out += fmt::format("{{\\*\\comment {}}}", escape_rtf_text(value.text));
            } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                mark(fmt::format("※［＃{}］", value.text));
            } else if constexpr (std::is_same_v<T, node::Kaeriten>) {
                mark(fmt::format("［＃（{}）］", value.text));
            } else if constexpr (std::is_same_v<T, node::Warichu>) {
                mark("（");
                out += "\\fs16 ";
                // The callback sends each child back through this function, so formatting inside
                // the small text is still written.
                write_warichu_lines(value, "\\line\n", out,
                                    [&](const VrtIrNode& child) { write_rtf_inline(child, style, out); });
                out += "\\fs24 ";
                mark("）");
            } else if constexpr (std::is_same_v<T, node::Image>) {
                mark(fmt::format("［＃{}（{}）入る］", value.alt, value.src));
            } else if constexpr (std::is_same_v<T, node::Video>) {
                mark(fmt::format("［＃動画（{}/{}）入る］", value.provider, value.src));
            } else if constexpr (std::is_same_v<T, node::Box>) {
                // An inline box (a boxed word inside a line) keeps its words.
                for (const auto& element : value.elements) write_rtf_inline(element.node, style, out);
            }
        },
        node.value());
}

Result<std::string> RtfExporter::export_node(const VrtIrNode& root) const {
    std::string out(HEADER);
    write_rtf_block(root, style_, out);
    out += "\n}";
    return out;
}

}  // namespace export_
