// Loading a node into the editor and saving it straight back must keep every
// character of text and every block id.
#include <gtest/gtest.h>

#include <set>

#include "captured_log.hpp"
#include "importer/core/tiptap.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using namespace importer::core::tiptap;
using importer::core::Feature;

// Declared ahead of its definition because the two list overloads call it and its body calls them
// back.
void collect_text(const VrtIrNode& node, std::string& out);

void collect_text(const Nodes& nodes, std::string& out) {
    for (const auto& n : nodes) collect_text(n, out);
}
void collect_text(const Elements& elements, std::string& out) {
    for (const auto& e : elements) collect_text(e.node, out);
}

// Text leaves in document order; a ruby gives its base, then its reading.
void collect_text(const VrtIrNode& node, std::string& out) {
    // The branches test which member a node type has, so a new type that fits one is walked with
    // no change here. A type that fits none adds no text.
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            // Ruby has a text member too, its reading. Without the exclusion it would match here
            // and its base would be missing from the comparison.
            if constexpr (requires { n.text; } && !std::is_same_v<T, node::Ruby>) {
                out += n.text;
            } else if constexpr (std::is_same_v<T, node::Ruby>) {
                collect_text(n.base, out);
                out += n.text;
            } else if constexpr (requires { n.nodes; }) {
                collect_text(n.nodes, out);
            } else if constexpr (requires { n.elements; }) {
                collect_text(n.elements, out);
            } else if constexpr (requires { n.children; }) {
                collect_text(n.children, out);
            } else if constexpr (requires { n.content->kind(); }) {
                // Content comes in two shapes: one child behind a pointer-like member, or a list.
                // The list falls to the next branch, where overload choice settles whether it
                // holds nodes or elements.
                collect_text(*n.content, out);
            } else if constexpr (requires { n.content.size(); }) {
                collect_text(n.content, out);
            }
        },
        node.value());
}

// The ids of the elements the editor shows as blocks, in document order.
void block_ids(const Elements& elements, std::vector<std::string>& out) {
    // Containers are entered without recording their own ids, because the serializer replaces them
    // with their children. An Indentation holding a paragraph and an Alignment around another
    // paragraph gives two ids, both from the paragraphs. A Box is not entered: it counts as one
    // block under its own id.
    for (const auto& e : elements) {
        const auto& v = e.node.value();
        if (const auto* r = std::get_if<node::Root>(&v))
            block_ids(r->elements, out);
        else if (const auto* i = std::get_if<node::Indentation>(&v))
            block_ids(i->content, out);
        else if (const auto* a = std::get_if<node::Alignment>(&v))
            block_ids(a->content, out);
        else if (const auto* b = std::get_if<node::Block>(&v))
            block_ids(b->children, out);
        else if (const auto* t = std::get_if<node::Table>(&v))
            block_ids(t->content, out);
        else
            out.push_back(e.attributes.id.to_string());
    }
}

// Gathers the distinct kinds in the subtree, the node's own included. A kind met twice counts
// once, since the results merge into a set.
std::set<NodeKind> kinds_in(const VrtIrNode& node) {
    std::set<NodeKind> out{node.kind()};
    auto add = [&](const VrtIrNode& n) { out.merge(kinds_in(n)); };
    std::visit(
        [&](const auto& n) {
            // Separate tests rather than one chain, so a type that has several of these members
            // gets them all walked.
            if constexpr (requires { n.nodes; })
                for (const auto& c : n.nodes) add(c);
            if constexpr (requires { n.base; })
                for (const auto& c : n.base) add(c);
            if constexpr (requires { n.elements; })
                for (const auto& c : n.elements) add(c.node);
            if constexpr (requires { n.children; })
                for (const auto& c : n.children) add(c.node);
            if constexpr (requires { n.content->kind(); })
                add(*n.content);
            else if constexpr (requires { n.content.size(); }) {
                for (const auto& c : n.content) {
                    if constexpr (requires { c.node; })
                        add(c.node);
                    else
                        add(c);
                }
            }
        },
        node.value());
    return out;
}

VrtIrNode manuscript_with_every_kind() {
    Nodes inline_nodes =
        nodes(text("吾輩は"), node::Ruby{nodes(text("猫"), node::Gaiji{"※"}), "ねこ"},
              node::Bold{child(node::Italic{child(node::Underline{child(text("である"))})})},
              node::Color{"#c00", child(text("名前"))}, node::BackgroundColor{"yellow", child(text("は"))},
              node::Note{"［＃注記］"}, node::Gaiji{"※［＃「口＋世」］"}, node::Kaeriten{"レ"},
              node::Warichu{nodes(text("割"), node::Bold{child(text("注"))})},
              node::Emphasis{"﹅", child(text("まだ"))}, node::SideLine{"line", child(text("無い"))},
              node::FontSize{2, child(text("大"))}, node::FontFamily{"serif", child(text("明朝"))},
              node::Box{elements(elem(text("囲み")))}, node::Image{"inline-img", "挿絵"});
    // Fifteen top-level elements give sixteen ids in block_ids: the Indentation yields two, and
    // each of the others yields one, either its own or that of its single paragraph.
    return root(elements(elem(node::Heading{2, nodes(text("第一章"))}), elem(para(std::move(inline_nodes))),
                         elem(node::Indentation{
                             2, elements(elem(para(nodes(text("字下げ")))),
                                         elem(node::Alignment{"right", elements(elem(para(nodes(text("右寄せ")))))}))}),
                         elem(node::Block{Feature::Body, elements(elem(para(nodes(text("ブロック")))))}),
                         elem(node::Table{elements(elem(para(nodes(text("表")))))}),
                         elem(root(elements(elem(para(nodes(text("入れ子"))))))), elem(node::PageBreak{}),
                         elem(node::Rule{}), elem(node::Image{"img-1", ""}), elem(node::Video{"https://y", "youtube"}),
                         elem(node::Video{"vid-1", "local"}), elem(node::Note{"独立注記"}), elem(node::Kaeriten{"一"}),
                         elem(text("地の文")), elem(node::Box{elements(elem(para(nodes(text("囲み段落")))))})));
}

TEST(EditorRoundTrip, LoadThenSaveKeepsEveryCharacterAndBlockId) {
    const VrtIrNode original = manuscript_with_every_kind();
    // Guards the sample itself: if a kind is missing from the manuscript, the test stops here
    // instead of passing without having covered it.
    ASSERT_EQ(kinds_in(original).size(), kNodeKindCount);

    CapturedLog log;
    // The editor receives and returns JSON text.
    const json::Value editor_doc = J(vir_to_tiptap(original).dump());
    auto saved = normalize_content_to_vir_value(J(editor_doc.dump()));
    ASSERT_TRUE(saved) << saved.error();
    auto reread = VrtIrNode::from_json_value(*saved);  // the save path's schema check
    ASSERT_TRUE(reread) << reread.error();
    log.lines();

    std::string before, after;
    collect_text(original, before);
    collect_text(*reread, after);
    // Text is compared as one string, so structure may change: a Ruby base of text and Gaiji can
    // come back as one plain text and still match.
    EXPECT_EQ(after, before);

    std::vector<std::string> ids_before, ids_after;
    block_ids(original.as<node::Root>()->elements, ids_before);
    block_ids(reread->as<node::Root>()->elements, ids_after);
    // Comparing vectors pins order and count as well, so a lost, repeated, moved or renewed id
    // fails.
    EXPECT_EQ(ids_after, ids_before);
}

// Bold around Italic is written as the mark list bold, italic. Reading that list back leaves the
// last mark outermost, which gives Italic around Bold. Text and marks survive, but the nesting
// order does not.
TEST(EditorRoundTrip, MarkWrappersComeBackInReverseNesting) {
    VrtIrNode original = root(elements(elem(para(nodes(node::Bold{child(node::Italic{child(text("x"))})})))));
    auto saved = normalize_content_to_vir_value(vir_to_tiptap(original));
    ASSERT_TRUE(saved);
    auto node = VrtIrNode::from_json_value(*saved);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->as<node::Root>()->elements[0].node, para(nodes(node::Italic{child(node::Bold{child(text("x"))})})));
}

}  // namespace
