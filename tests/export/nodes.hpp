// Short builders for document trees in exporter tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/vrt_ir.hpp"

namespace nodes {

using namespace model::vrt_ir;

// Block containers hold VrtIrElement and not bare nodes, so each node is wrapped through create.
// The list is taken by value, which lets its nodes be moved out.
inline Elements elements(std::vector<VrtIrNode> list) {
    Elements out;
    for (auto& n : list) out.push_back(VrtIrElement::create(std::move(n)));
    return out;
}
inline VrtIrNode root(std::vector<VrtIrNode> list = {}) { return node::Root{elements(std::move(list))}; }
inline VrtIrNode text(std::string t) { return node::Text{std::move(t)}; }
inline VrtIrNode para(Nodes list = {}) { return node::Paragraph{std::move(list)}; }
// A string literal picks this overload. Only the Nodes overload has a default, so para() is a
// paragraph with no content and not one holding an empty text.
inline VrtIrNode para(std::string t) { return para(Nodes{text(std::move(t))}); }
inline VrtIrNode ruby(Nodes base, std::string reading) { return node::Ruby{std::move(base), std::move(reading)}; }
inline VrtIrNode ruby(std::string base, std::string reading) {
    return ruby(Nodes{text(std::move(base))}, std::move(reading));
}
// Child takes a single node, so a wrapper built here holds exactly one inner node, while ruby,
// heading and warichu take a list.
inline VrtIrNode bold(VrtIrNode n) { return node::Bold{Child(std::move(n))}; }
inline VrtIrNode italic(VrtIrNode n) { return node::Italic{Child(std::move(n))}; }
inline VrtIrNode underline(VrtIrNode n) { return node::Underline{Child(std::move(n))}; }
// The colour is fixed, as are the background and the font family below, because the exporters
// tested with them write the inner words alone.
inline VrtIrNode color(VrtIrNode n) { return node::Color{"#f00", Child(std::move(n))}; }
inline VrtIrNode background(VrtIrNode n) { return node::BackgroundColor{"#ff0", Child(std::move(n))}; }
inline VrtIrNode family(VrtIrNode n) { return node::FontFamily{"serif", Child(std::move(n))}; }
inline VrtIrNode emphasis(std::string style, VrtIrNode n) {
    return node::Emphasis{std::move(style), Child(std::move(n))};
}
inline VrtIrNode side_line(std::string style, VrtIrNode n) {
    return node::SideLine{std::move(style), Child(std::move(n))};
}
// The level is signed because sizes run below zero as well as above it.
inline VrtIrNode font_size(std::int8_t level, VrtIrNode n) { return node::FontSize{level, Child(std::move(n))}; }
inline VrtIrNode heading(std::uint8_t level, Nodes content) { return node::Heading{level, std::move(content)}; }
// An empty heading has to be written with Nodes{}, since bare braces would fit both this overload
// and the one above.
inline VrtIrNode heading(std::uint8_t level, std::string t) { return heading(level, Nodes{text(std::move(t))}); }
inline VrtIrNode indent(std::int32_t chars, std::vector<VrtIrNode> list) {
    return node::Indentation{chars, elements(std::move(list))};
}
inline VrtIrNode align(std::string a, std::vector<VrtIrNode> list) {
    return node::Alignment{std::move(a), elements(std::move(list))};
}
inline VrtIrNode block(std::vector<VrtIrNode> list) {
    // Feature::Body is the same for each block built here, so tests cannot tell blocks apart by
    // feature.
    return node::Block{model::Feature::Body, elements(std::move(list))};
}
inline VrtIrNode table(std::vector<VrtIrNode> list) { return node::Table{elements(std::move(list))}; }
// The same builder serves both uses of a box: as a block under the root, and inside a paragraph
// between texts.
inline VrtIrNode box(std::vector<VrtIrNode> list) { return node::Box{elements(std::move(list))}; }
inline VrtIrNode note(std::string t) { return node::Note{std::move(t)}; }
inline VrtIrNode gaiji(std::string t) { return node::Gaiji{std::move(t)}; }
inline VrtIrNode kaeriten(std::string t) { return node::Kaeriten{std::move(t)}; }
inline VrtIrNode warichu(Nodes list) { return node::Warichu{std::move(list)}; }
inline VrtIrNode page_break() { return node::PageBreak{}; }
inline VrtIrNode rule() { return node::Rule{}; }
inline VrtIrNode image(std::string src, std::string alt) { return node::Image{std::move(src), std::move(alt)}; }
inline VrtIrNode video(std::string src, std::string provider) {
    return node::Video{std::move(src), std::move(provider)};
}

// One row of an exporter table: a document and what the exporter writes for it.
struct Case {
    // Printed when the row fails, since the rows of a table share one EXPECT_EQ.
    const char* what;
    VrtIrNode input;
    std::string expected;
};

}  // namespace nodes
