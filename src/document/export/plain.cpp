/*
 * Flattens a document tree to its bare words by two mutually supporting walks. The block walk
 * decides where lines end and hands every kind it has no branch for to the inline walk, which
 * appends words and never returns to the block walk. Both append to one string passed down by
 * reference, so the output order is the tree's order.
 */
#include "export/plain.hpp"

#include <type_traits>
#include <variant>

namespace export_ {

using namespace model::vrt_ir;

namespace {

// Elements of a nested container keep their own lines, so an indented passage does not run
// together into one line.
void write_plain_lines(const Elements& elements, std::string& out) {
    // Line ends go between elements, not after the last, because the caller ends the container's
    // line itself: an indentation holding "a" and "b" writes "a\nb", and the root then adds the
    // closing "\n".
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out += '\n';
        first = false;
        write_plain_block(element.node, out);
    }
}

}  // namespace

void write_plain_block(const VrtIrNode& node, std::string& out) {
    std::visit(
        [&out, &node](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Root>) {
                for (const auto& element : value.elements) {
                    write_plain_block(element.node, out);
                    // Added even when the element wrote nothing, so an empty paragraph stays as an
                    // empty line. Two paragraphs "a" and "b" give "a\nb\n", which export_node
                    // trims to "a\nb".
                    out += '\n';
                }
            } else if constexpr (std::is_same_v<T, node::Paragraph>) {
                for (const auto& child : value.nodes) write_plain_inline(child, out);
            } else if constexpr (std::is_same_v<T, node::Indentation> || std::is_same_v<T, node::Alignment> ||
                                 std::is_same_v<T, node::Table>) {
                write_plain_lines(value.content, out);
            } else if constexpr (std::is_same_v<T, node::Block>) {
                write_plain_lines(value.children, out);
            } else if constexpr (std::is_same_v<T, node::Box>) {
                write_plain_lines(value.elements, out);
            } else {
                // Kinds without a branch in the inline walk either, such as a page break or a
                // rule, write nothing; directly under the root they still leave an empty line.
                write_plain_inline(node, out);
            }
        },
        node.value());
}

void write_plain_inline(const VrtIrNode& node, std::string& out, Readings readings) {
    std::visit(
        [&out, readings](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, node::Text>) {
                out += value.text;
            } else if constexpr (std::is_same_v<T, node::Gaiji>) {
                // The character is not in the text's set: its mark keeps its place.
                out += GAIJI_MARK;
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                // The base uses the default append_as_is, since plain text has no notation to
                // escape. A base 漢字 with the reading かんじ comes out as 漢字(かんじ), or as 漢字 alone with
                // Readings::Left.
                out += ruby_base_text(value, GaijiInBase::Mark);
                if (readings == Readings::InParentheses) {
                    out += '(';
                    out += value.text;
                    out += ')';
                }
            } else if constexpr (std::is_same_v<T, node::Bold> || std::is_same_v<T, node::Italic> ||
                                 std::is_same_v<T, node::Underline> || std::is_same_v<T, node::Color> ||
                                 std::is_same_v<T, node::BackgroundColor> || std::is_same_v<T, node::Emphasis> ||
                                 std::is_same_v<T, node::SideLine> || std::is_same_v<T, node::FontSize> ||
                                 std::is_same_v<T, node::FontFamily>) {
                // Styling is dropped and the words kept. Passing readings on matters: without it a
                // ruby inside bold text would fall back to the parentheses of the default
                // argument.
                write_plain_inline(*value.content, out, readings);
            } else if constexpr (std::is_same_v<T, node::Heading>) {
                for (const auto& child : value.content) write_plain_inline(child, out, readings);
            } else if constexpr (std::is_same_v<T, node::Warichu>) {
                write_warichu_lines(value, "\n", out,
                                    [&](const VrtIrNode& child) { write_plain_inline(child, out, readings); });
            } else if constexpr (std::is_same_v<T, node::Box>) {
                // An inline box (a boxed word inside a line) keeps its words.
                for (const auto& element : value.elements) write_plain_inline(element.node, out, readings);
            }
        },
        node.value());
}

Result<std::string> PlainExporter::export_node(const VrtIrNode& root) const {
    std::string out;
    write_plain_block(root, out);
    drop_final_line_end(out);
    return out;
}

}  // namespace export_
