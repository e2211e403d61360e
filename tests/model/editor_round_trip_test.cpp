// Loading a node into the editor and saving it straight back must keep every
// block, character, reading and annotation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "captured_log.hpp"
#include "json/value.hpp"
#include "round_trip.hpp"

namespace {

using namespace vrt_test;
using namespace model::tiptap;
using model::Feature;

// Returns the kind of the node and of everything below it. The visitor tests by name which child
// members a node type has, so it needs no list of types. The price is that children kept in a
// member of another name would not be counted: a new node type with such a member needs a new
// branch here.
std::set<NodeKind> kinds_in(const VrtIrNode& node) {
    std::set<NodeKind> out{node.kind()};
    // Kinds already in the set stay behind in the temporary that merge takes from, so duplicates
    // do no harm.
    auto add = [&](const VrtIrNode& n) { out.merge(kinds_in(n)); };
    std::visit(
        [&](const auto& n) {
            if constexpr (requires { n.nodes; })
                for (const auto& c : n.nodes) add(c);
            if constexpr (requires { n.base; })
                for (const auto& c : n.base) add(c);
            if constexpr (requires { n.elements; })
                for (const auto& c : n.elements) add(c.node);
            if constexpr (requires { n.children; })
                for (const auto& c : n.children) add(c.node);
            // The member content comes in two forms. Here it is a single child reached through a
            // pointer-like holder, as in Bold; the branch below handles a list.
            if constexpr (requires { n.content->kind(); })
                add(*n.content);
            else if constexpr (requires { n.content.size(); }) {
                // A list holds either elements, which wrap their node together with attributes, or
                // plain nodes, as in a heading. The inner test picks the right one for each type.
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

// Builds one document in which each node kind occurs at least once, which the next test checks
// through kinds_in. Some kinds appear in two places, because the editor treats them differently
// there: an image, a note and a kaeriten stand both inside a paragraph and as elements of their
// own, and a box occurs around text in a line and around a whole paragraph.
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

TEST(EditorRoundTrip, EveryKindKeepsItsTextReadingsIdsAndAnnotations) {
    const VrtIrNode original = manuscript_with_every_kind();
    // Fails as soon as the count of node kinds grows without an example in the manuscript, so a
    // new kind cannot go untested unnoticed.
    ASSERT_EQ(kinds_in(original).size(), NODE_KIND_COUNT);
    CapturedLog log;
    auto saved = load_then_save(original);
    // Ends the capture before the assertions run and drops the lines: log output is no failure in
    // this test, unlike in the random one.
    log.lines();
    ASSERT_TRUE(saved) << saved.error();
    // Compares the nodes themselves and not their document_tokens, which would hide text runs that
    // were split or joined on the way.
    EXPECT_EQ(*saved, original) << saved->to_json_value().dump();
}

// What the editor cannot show travels beside what it shows, so that the stored node comes back whole.
TEST(EditorRoundTrip, ValuesTheEditorDoesNotShowComeBackAsStored) {
    // Each entry holds a value that is easily lost: a font size of 0 or far from it, an empty
    // colour or family, a provider in other capitals or missing, a ruby without a base, or two
    // neighbouring text nodes that must not become one.
    const VrtIrNode cases[] = {
        node::Image{"img-1", "alt text"},
        para(nodes(text("絵"), node::Image{"img-2", "挿絵"})),
        para(nodes(node::FontSize{0, child(text("零"))})),
        para(nodes(node::FontSize{5, child(text("大"))})),
        para(nodes(node::FontSize{-7, child(text("小"))})),
        para(nodes(node::Color{"", child(text("色"))})),
        para(nodes(node::BackgroundColor{"", child(text("背"))})),
        para(nodes(node::FontFamily{"", child(text("書体"))})),
        node::Video{"vid-1", "YouTube"},
        node::Video{"vid-1", ""},
        para(nodes(node::Ruby{nodes(text("漢"), text("字")), "かんじ"})),
        para(nodes(node::Ruby{{}, "から"})),
        para(nodes(node::Warichu{nodes(text("割"), text("注"))})),
        // A gaiji the editor draws as its character keeps its notation.
        para(nodes(node::Gaiji{"「木＋越」、第3水準1-86-11"})),
        para(nodes(node::Ruby{nodes(node::Gaiji{"「木＋越」、第3水準1-86-11"}), "こし"})),
        para(nodes(node::Ruby{nodes(text("漢"), node::Gaiji{"「口＋亡」、U+5301"}), "かんもんめ"})),
        para(nodes(node::Warichu{nodes(text("割"), node::Gaiji{"「人＋丿」、第4水準2-1-1"})})),
    };
    // Every case becomes the only element of a root under a fixed id. A mismatch lets the loop go
    // on to the next case, while a failed round trip ends the test.
    for (const auto& stored : cases) {
        const VrtIrNode original = root(elements(elem_with_id(ID1, stored)));
        auto saved = load_then_save(original);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, original) << original.to_json_value().dump();
    }
}

// A load and a save of an unchanged node give back the same node, so the file is not rewritten.
TEST(EditorRoundTrip, MarkWrappersAndBoxIdsComeBackAsTheyWere) {
    // The nesting order matters in these: Bold around Italic must not come back as Italic around
    // Bold, although both look the same on the page. Ids inside a box must return as well, even
    // where a mark surrounds the box or one box holds another.
    const VrtIrNode originals[] = {
        root(elements(elem(para(nodes(node::Bold{child(node::Italic{child(text("x"))})}))))),
        root(elements(elem(para(nodes(node::Underline{
            child(node::Color{"red", child(node::Bold{child(node::Ruby{nodes(text("漢字")), "かんじ"})})})}))))),
        root(elements(elem(para(nodes(node::Italic{child(node::Box{elements(elem_with_id(ID2, text("枠")))})}))))),
        // A side line imported from 「猫」に傍線 keeps its style.
        root(elements(elem(para(nodes(node::SideLine{"solid", child(text("猫"))}))))),
        // A box of several elements stays one box.
        root(elements(elem(para(nodes(node::Box{
            elements(elem_with_id(ID2, text("囲み")), elem_with_id(ID3, node::Bold{child(text("太字"))}))}))))),
        root(elements(elem(para(nodes(
            text("前"),
            node::Bold{child(node::Box{elements(elem_with_id(ID2, text("a")), elem_with_id(ID3, text("b")))})},
            node::Box{elements(
                elem_with_id(ID4, node::Box{elements(elem_with_id(ID5, text("c")), elem_with_id(ID1, text("d")))}),
                elem_with_id(ID, text("e")))}))))),
        // The same as the one node of an element.
        root(elements(elem_with_id(ID1, node::Underline{child(node::Box{
                                            elements(elem_with_id(ID2, text("a")), elem_with_id(ID3, text("b")))})}))),
    };
    for (const auto& original : originals) {
        auto saved = load_then_save(original);
        ASSERT_TRUE(saved) << saved.error();
        // The JSON text is compared because it is what the file holds: a difference there would
        // cause a rewrite.
        EXPECT_EQ(saved->to_json_value().dump(), original.to_json_value().dump());
    }
}

// The Aozora importer builds this shape for a boxed passage.
TEST(EditorRoundTripFault, BoxOfParagraphsKeepsEachParagraphAndItsId) {
    // The paragraph after the box shows where the box ends. A box that took in its neighbour, or
    // let its second paragraph out, would not compare equal.
    const VrtIrNode original =
        root(elements(elem_with_id(ID1, node::Box{elements(elem_with_id(ID2, para(nodes(text("一行目")))),
                                                           elem_with_id(ID3, para(nodes(text("二行目")))))}),
                      elem_with_id(ID4, para(nodes(text("囲みの外"))))));
    auto saved = load_then_save(original);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, original);
}

// Puts the same two blocks into each container in turn, in a document of its own, so the ids can
// be used again. The last case nests an alignment in an indentation, where both layers must return
// in that order.
TEST(EditorRoundTripFault, EveryContainerComesBackAroundItsBlocks) {
    // A function and not a shared value, so that each container gets a fresh list. The heading has
    // no text on purpose: an empty block has to survive too.
    auto inner = [] {
        return elements(elem_with_id(ID2, para(nodes(text("一")))), elem_with_id(ID3, node::Heading{3, nodes()}));
    };
    const VrtIrNode containers[] = {
        node::Box{inner()},
        node::Indentation{-2, inner()},
        node::Alignment{"center", inner()},
        node::Block{Feature::Warichu, inner()},
        node::Table{inner()},
        root(inner()),
        node::Indentation{3, elements(elem_with_id(ID5, node::Alignment{"right", inner()}))},
    };
    for (const auto& container : containers) {
        // The rule after the container marks its end, as a block moved in or out would change the
        // result.
        const VrtIrNode original = root(elements(elem_with_id(ID1, container), elem_with_id(ID4, node::Rule{})));
        auto saved = load_then_save(original);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, original) << original.to_json_value().dump();
    }
}

// Annotations occur between text runs of a paragraph and alone in an element. In neither place may
// they turn into ordinary text.
TEST(EditorRoundTripFault, NotesAndKaeritenStayAnnotations) {
    const VrtIrNode original = root(elements(
        elem_with_id(ID1, para(nodes(text("不"), node::Kaeriten{"レ"}, text("知"), node::Note{"［＃「知」に傍点］"}))),
        elem_with_id(ID2, node::Note{"独立した注記"}), elem_with_id(ID3, node::Kaeriten{"一"})));
    auto saved = load_then_save(original);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, original);
}

// The inner reading きょう belongs to 京 alone and must stay apart from the outer とうきょう. The second
// warichu holds two paragraphs, whose boundary has to survive along with the ruby in the first.
TEST(EditorRoundTripFault, RubyInsideARubyBaseOrAWarichuKeepsItsReading) {
    const VrtIrNode original = root(elements(
        elem_with_id(ID1,
                     para(nodes(node::Ruby{nodes(text("東"), node::Ruby{nodes(text("京")), "きょう"}), "とうきょう"},
                                node::Warichu{nodes(text("割"), node::Ruby{nodes(text("注")), "ちゅう"})}))),
        elem_with_id(ID2, node::Warichu{nodes(para(nodes(node::Ruby{nodes(text("一")), "いち"})),
                                              para(nodes(text("二"), node::Gaiji{"※"})))})));
    auto saved = load_then_save(original);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, original);
}

// These containers hold no text at all, or nothing whatever, so a conversion that keeps a
// container only for the sake of its text would drop them.
TEST(EditorRoundTripFault, BoxHoldingOnlyAPageBreakIsKept) {
    const VrtIrNode cases[] = {
        root(elements(elem_with_id(ID1, node::Box{elements(elem_with_id(ID2, node::PageBreak{}))}))),
        root(elements(elem_with_id(ID1, node::Box{}), elem_with_id(ID2, node::Indentation{1, {}}))),
    };
    for (const auto& original : cases) {
        auto saved = load_then_save(original);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, original) << original.to_json_value().dump();
    }
}

// The content text the save command receives for one text node with `count`
// bold marks.
std::string text_with_bold_marks(std::size_t count) {
    std::string marks;
    // A mark with its comma takes 16 characters and the first one has no comma, so the final
    // length is count * 16 - 1 and the string does not grow in the loop.
    marks.reserve(count * 16);
    // The comma goes before each mark but the first, since JSON allows none at the end of an
    // array.
    for (std::size_t i = 0; i < count; ++i) marks += i ? R"(,{"type":"bold"})" : R"({"type":"bold"})";
    return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x","marks":[)" + marks +
           "]}]}]}";
}

// The marks form a flat array, so the JSON text itself is shallow and parses. Depth arises only
// when each mark becomes a node wrapped around the next. The refusal has to come as an error
// value, because running out of stack would end the whole test program.
TEST(EditorRoundTripFault, LongMarkChainIsRefusedWithoutACrash) {
    for (std::size_t count : {20'000u, 100'000u}) {
        auto content = json::parse(text_with_bold_marks(count));
        ASSERT_TRUE(content) << content.error();
        auto saved = normalize_content_to_vir_value(*content);
        ASSERT_FALSE(saved) << count;
        // root, its elements, the element, the paragraph, its nodes, then one
        // level per bold and one for the text.
        EXPECT_EQ(
            saved.error(),
            fmt::format("Content is nested too deeply to be stored: {} levels, at most 126 are allowed", count + 6));
    }
}

}  // namespace
