// Documents as short texts for table tests: P("本文") is a paragraph, H1(...) a heading,
// indent 2[...] an indentation and so on; ids are left out.
#pragma once

#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "model/vrt_ir.hpp"

namespace shape {

using namespace model::vrt_ir;

// Declared first because the list overloads below call it for each item, and it calls them back
// for nested content.
std::string of(const VrtIrNode& node);

// Joins the shapes with ", " and gives an empty string for an empty list, so a blank paragraph
// reads P(). Texts that stand side by side stay apart: "一", "二" is not the same as "一二".
inline std::string of(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) out += (out.empty() ? "" : ", ") + of(n);
    return out;
}

// Passes on only the node of each element, which is how the ids drop out.
inline std::string of(const Elements& elements) {
    std::string out;
    for (const auto& e : elements) out += (out.empty() ? "" : ", ") + of(e.node);
    return out;
}

inline std::string of(const VrtIrNode& node) {
    // The lambda is compiled once per node type, and if constexpr discards the branches for other
    // types, so each branch may name members that only its own type has.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // A root adds nothing of its own: one holding a single paragraph reads just like that
            // paragraph.
            if constexpr (std::is_same_v<T, node::Root>) return of(v.elements);
            if constexpr (std::is_same_v<T, node::Paragraph>) return fmt::format("P({})", of(v.nodes));
            if constexpr (std::is_same_v<T, node::Text>) return fmt::format("\"{}\"", v.text);
            // Base and reading are split by a bar, the base in the form of its own nodes:
            // ruby("漢字"|かんじ).
            if constexpr (std::is_same_v<T, node::Ruby>) return fmt::format("ruby({}|{})", of(v.base), v.text);
            if constexpr (std::is_same_v<T, node::Note>) return fmt::format("note({})", v.text);
            if constexpr (std::is_same_v<T, node::Gaiji>) return fmt::format("gaiji({})", v.text);
            if constexpr (std::is_same_v<T, node::Kaeriten>) return fmt::format("kaeriten({})", v.text);
            if constexpr (std::is_same_v<T, node::Heading>) return fmt::format("H{}({})", v.level, of(v.content));
            // The content follows in brackets, so nesting shows: a level 2 heading 一 indented by 5
            // reads indent 5[H2("一")].
            if constexpr (std::is_same_v<T, node::Indentation>) {
                return fmt::format("indent {}[{}]", v.chars, of(v.content));
            }
            if constexpr (std::is_same_v<T, node::Alignment>)
                return fmt::format("align {}[{}]", v.align, of(v.content));
            if constexpr (std::is_same_v<T, node::Warichu>) return fmt::format("warichu[{}]", of(v.nodes));
            if constexpr (std::is_same_v<T, node::PageBreak>) return "page_break";
            if constexpr (std::is_same_v<T, node::Rule>) return "rule";
            if constexpr (std::is_same_v<T, node::Image>) return fmt::format("image({}|{})", v.src, v.alt);
            // The content here and in the side line and font size branches is dereferenced, so it
            // must be set before a node is shaped.
            if constexpr (std::is_same_v<T, node::Emphasis>)
                return fmt::format("emphasis {}({})", v.style, of(*v.content));
            if constexpr (std::is_same_v<T, node::SideLine>) {
                return fmt::format("side_line {}({})", v.style, of(*v.content));
            }
            if constexpr (std::is_same_v<T, node::FontSize>) {
                return fmt::format("font_size {}({})", v.level, of(*v.content));
            }
            if constexpr (std::is_same_v<T, node::Table>) return fmt::format("table[{}]", of(v.content));
            if constexpr (std::is_same_v<T, node::Box>) return fmt::format("box[{}]", of(v.elements));
            // A kind without a branch above, such as Bold, gives its kind name alone. Two such
            // nodes with different content compare equal, so a test that depends on their content
            // needs a branch here first.
            return std::string(kind_name(VrtIrNode(v).kind()));
        },
        node.value());
}

}  // namespace shape
