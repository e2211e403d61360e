/*
 * Checks the JSON written for nodes and elements in two ways. Golden texts fix the compact form of
 * the kinds, and reading them back by the direct and the held route must give an equal node. The
 * streaming writers are held instead to the bytes that to_json_value and the pretty printer give
 * for the same input, which makes that path their reference. Two lists of sample nodes, every_kind
 * and tricky_nodes, feed the tests, and both must cover the full set of kinds, which a count
 * against NODE_KIND_COUNT enforces.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "json/value.hpp"
#include "json/write.hpp"
#include "model/vrt_ir.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
// The tiptap suites beside it in one object name their own `text`.
using model::Feature;
using vrt_test::text;

// Gives the element a known id, without which its JSON couldn't be spelled out in advance.
VrtIrElement fixed(VrtIrNode n) { return elem_with_id(ID, std::move(n)); }

// The text of fixed(node::Rule{}). The two must change together, as the goldens for root,
// indentation, block and table embed it.
const std::string ELEMENT = std::string(R"({"attributes":{"id":")") + ID + R"(","extra":{}},"node":{"type":"rule"}})";

struct Golden {
    VrtIrNode node;
    std::string json;
};

// One node of every kind, with its canonical JSON text.
std::vector<Golden> every_kind() {
    std::vector<Golden> out;
    out.push_back({root(elements(fixed(node::Rule{}))), R"({"type":"root","data":[)" + ELEMENT + "]}"});
    out.push_back({para(nodes(text("a"), text(""))),
                   R"({"type":"paragraph","data":[{"type":"text","data":"a"},{"type":"text","data":""}]})"});
    out.push_back({text("本文"), R"({"type":"text","data":"本文"})"});
    out.push_back({node::Ruby{nodes(text("漢字")), "かんじ"},
                   R"({"type":"ruby","data":{"base":[{"type":"text","data":"漢字"}],"text":"かんじ"}})"});
    // Bold, italic and underline put their single child directly under `data`; kinds with a
    // further field, such as color, wrap both in an object with `content`.
    out.push_back({node::Bold{child(text("b"))}, R"({"type":"bold","data":{"type":"text","data":"b"}})"});
    out.push_back({node::Italic{child(text("i"))}, R"({"type":"italic","data":{"type":"text","data":"i"}})"});
    out.push_back({node::Underline{child(text("u"))}, R"({"type":"underline","data":{"type":"text","data":"u"}})"});
    out.push_back({node::Color{"#f00", child(text("c"))},
                   R"({"type":"color","data":{"color":"#f00","content":{"type":"text","data":"c"}}})"});
    out.push_back({node::BackgroundColor{"", child(text("c"))},
                   R"({"type":"background_color","data":{"color":"","content":{"type":"text","data":"c"}}})"});
    out.push_back({node::Note{"注"}, R"({"type":"note","data":"注"})"});
    out.push_back({node::Heading{255, nodes(text("h"))},
                   R"({"type":"heading","data":{"level":255,"content":[{"type":"text","data":"h"}]}})"});
    // A second heading, for the low end of the level and an empty list. It makes 28 entries for 27
    // kinds, so the tests count distinct kinds and not entries.
    out.push_back({node::Heading{0, {}}, R"({"type":"heading","data":{"level":0,"content":[]}})"});
    out.push_back({node::Indentation{-2, elements(fixed(node::Rule{}))},
                   R"({"type":"indentation","data":{"chars":-2,"content":[)" + ELEMENT + "]}}"});
    out.push_back({node::Gaiji{"※"}, R"({"type":"gaiji","data":"※"})"});
    out.push_back({node::Kaeriten{"レ"}, R"({"type":"kaeriten","data":"レ"})"});
    out.push_back({node::Alignment{"center", {}}, R"({"type":"alignment","data":{"align":"center","content":[]}})"});
    out.push_back({node::Warichu{nodes(text("w"))}, R"({"type":"warichu","data":[{"type":"text","data":"w"}]})"});
    // Unit kinds are written without a `data` key, though the reader also takes a null there.
    out.push_back({node::PageBreak{}, R"({"type":"page_break"})"});
    out.push_back({node::Rule{}, R"({"type":"rule"})"});
    out.push_back({node::Image{"a.png", ""}, R"({"type":"image","data":{"src":"a.png","alt":""}})"});
    out.push_back({node::Video{"v", "youtube"}, R"({"type":"video","data":{"src":"v","provider":"youtube"}})"});
    out.push_back({node::Block{Feature::Ruby, elements(fixed(node::Rule{}))},
                   R"({"type":"block","data":{"feature":"Ruby","children":[)" + ELEMENT + "]}}"});
    out.push_back({node::Emphasis{"・", child(text("e"))},
                   R"({"type":"emphasis","data":{"style":"・","content":{"type":"text","data":"e"}}})"});
    out.push_back({node::SideLine{"line", child(text("s"))},
                   R"({"type":"side_line","data":{"style":"line","content":{"type":"text","data":"s"}}})"});
    out.push_back({node::FontSize{-3, child(text("f"))},
                   R"({"type":"font_size","data":{"level":-3,"content":{"type":"text","data":"f"}}})"});
    out.push_back({node::FontFamily{"serif", child(text("f"))},
                   R"({"type":"font_family","data":{"family":"serif","content":{"type":"text","data":"f"}}})"});
    // Table and box both hold elements but differ in shape: table wraps them in an object under
    // `content`, box puts the bare array under `data`.
    out.push_back(
        {node::Table{elements(fixed(node::Rule{}))}, R"({"type":"table","data":{"content":[)" + ELEMENT + "]}}"});
    out.push_back({node::Box{{}}, R"({"type":"box","data":[]})"});
    return out;
}

TEST(VrtIrWriter, EveryKindHasItsCanonicalForm) {
    std::set<NodeKind> kinds;
    for (const auto& golden : every_kind()) {
        kinds.insert(golden.node.kind());
        // Texts are compared, not parsed values, so the order of the keys counts too.
        EXPECT_EQ(golden.node.to_json_value().dump(), golden.json);
    }
    // Once NODE_KIND_COUNT grows, this fails until every_kind has an entry of the new kind.
    EXPECT_EQ(kinds.size(), NODE_KIND_COUNT);
}

TEST(VrtIrWriter, EveryKindReadsBackEqualOnBothPaths) {
    for (const auto& golden : every_kind()) {
        auto direct = VrtIrNode::from_json_value(golden.node.to_json_value());
        ASSERT_TRUE(direct) << golden.json << ": " << direct.error();
        EXPECT_EQ(*direct, golden.node) << golden.json;
        // The held read starts from the golden text and the direct one from the written value, so
        // the literals are tested as input too.
        auto held = VrtIrNode::from_held(J(golden.json));
        ASSERT_TRUE(held) << golden.json << ": " << held.error();
        EXPECT_EQ(*held, golden.node) << golden.json;
    }
}

TEST(VrtIrWriter, KindIndexesAndNamesAgree) {
    EXPECT_EQ(kind_name(NodeKind::BackgroundColor), "background_color");
    // Box is last, so 27 kinds end at 26. The held reader takes these numbers as tags, hence
    // reordering the enum changes what an index in the input means.
    EXPECT_EQ(static_cast<int>(NodeKind::Box), 26);
    // The cast relies on the kinds being numbered from 0 without gaps.
    for (std::size_t i = 0; i < NODE_KIND_COUNT; ++i) {
        auto kind = static_cast<NodeKind>(i);
        EXPECT_EQ(kind_from_name(kind_name(kind)), kind);
    }
    // Lookup by name is exact: neither a capital nor a leading space is forgiven.
    EXPECT_FALSE(kind_from_name("Root"));
    EXPECT_FALSE(kind_from_name(" root"));
}

TEST(VrtIrElementWriter, AttributesComeFirstAndExtraIsAlwaysWritten) {
    VrtIrElement element = fixed(text("x"));
    // `b` is given first but `a` is written first, because the entries are kept sorted by key.
    element.attributes.extra = {{"b", "2"}, {"a", ""}};
    EXPECT_EQ(element.to_json_value().dump(), std::string(R"({"attributes":{"id":")") + ID +
                                                  R"(","extra":{"a":"","b":"2"}},"node":{"type":"text","data":"x"}})");
    auto back = VrtIrElement::from_json_value(element.to_json_value());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, element);
    // Extra entries in another order read as the same element.
    auto reordered =
        VrtIrElement::from_json_value(J(std::string(R"({"attributes":{"id":")") + ID +
                                        R"(","extra":{"b":"2","a":""}},"node":{"type":"text","data":"x"}})"));
    ASSERT_TRUE(reordered);
    EXPECT_EQ(*reordered, element);
}

TEST(VrtIrElementWriter, CreateGivesDistinctVersion7Ids) {
    auto a = VrtIrElement::create(node::Rule{});
    auto b = VrtIrElement::create(node::Rule{});
    EXPECT_NE(a.attributes.id, b.attributes.id);
    EXPECT_EQ(a.attributes.id.version(), 7);
    EXPECT_EQ(b.attributes.id.version(), 7);
    EXPECT_TRUE(a.attributes.extra.empty());
    EXPECT_EQ(a.node, b.node);
}

// An element whose attributes carry extra entries (written in key order) that need escapes.
VrtIrElement with_extra(VrtIrNode n) {
    VrtIrElement element = elem(std::move(n));
    // Sorted by byte, these come out as `a\xff`, then `z`, then `長`. Between them they need
    // escapes for quotes, a newline and a control character, and one key holds a byte that isn't
    // valid UTF-8.
    element.attributes.extra = {{"z", "\"q\"\n"}, {"a\xff", ""}, {"長", "\x01"}};
    return element;
}

// Every kind, nested in one another, with empty containers, the edge numbers, texts that need
// escapes and invalid UTF-8.
std::vector<VrtIrNode> tricky_nodes() {
    std::vector<VrtIrNode> out;
    out.push_back(root(elements(with_extra(para(nodes(text("a\"b\\c\n\t\x01"), text("")))), elem(node::Rule{}))));
    out.push_back(root({}));
    // `\xE3\x81` is a three-byte character cut short by one byte, and `\xff` and `\xfe` don't
    // occur in UTF-8 at all.
    out.push_back(para(nodes(text("壊れ\xE3\x81"), text("\xff\xfe"), node::Gaiji{"※［＃「口＋世」］"})));
    out.push_back(para({}));
    out.push_back(text("本文"));
    out.push_back(node::Ruby{nodes(text("漢字"), node::Kaeriten{"レ"}), "か\"ん\"じ"});
    out.push_back(node::Ruby{{}, ""});
    out.push_back(node::Bold{child(node::Italic{child(node::Underline{child(text("x"))})})});
    out.push_back(node::Color{"#f00\n", child(node::BackgroundColor{"", child(text("c"))})});
    out.push_back(node::Italic{child(para({}))});
    out.push_back(node::Underline{child(node::Rule{})});
    // By its bit pattern this sequence would be U+110000, one past the last code point, so it is
    // invalid by range and not by shape.
    out.push_back(node::BackgroundColor{"\xF4\x90\x80\x80", child(text("b"))});
    out.push_back(node::FontFamily{"", child(node::Warichu{{}})});
    // A continuation byte with no lead byte of its own, after a complete character.
    out.push_back(node::Note{"注\x80"});
    out.push_back(node::Heading{255, nodes(text("h"), node::Note{"n"})});
    out.push_back(node::Heading{0, {}});
    out.push_back(node::Indentation{std::numeric_limits<std::int32_t>::min(),
                                    elements(with_extra(node::Alignment{"center", elements(elem(para({})))}))});
    out.push_back(node::Indentation{std::numeric_limits<std::int32_t>::max(), {}});
    out.push_back(node::Gaiji{"\\"});
    out.push_back(node::Kaeriten{""});
    out.push_back(node::Alignment{"", {}});
    out.push_back(node::Warichu{nodes(text("割"), text("注"))});
    out.push_back(node::PageBreak{});
    out.push_back(node::Rule{});
    out.push_back(node::Image{"a\\b.png", "代替\xC0"});
    out.push_back(node::Video{"v", ""});
    out.push_back(node::Block{Feature::Ruby, elements(elem(node::Box{elements(elem(node::Table{{}}))}))});
    out.push_back(node::Emphasis{"・", child(para(nodes(text("e"))))});
    out.push_back(node::SideLine{"solid", child(node::PageBreak{})});
    out.push_back(node::FontSize{-128, child(text("f"))});
    out.push_back(node::FontSize{127, child(node::FontFamily{"serif\t", child(text("f"))})});
    out.push_back(node::Table{elements(with_extra(node::Rule{}), elem(text("t")))});
    out.push_back(node::Box{{}});
    return out;
}

// `write` into a writer at `level`, after a few bytes the caller wrote.
template <class Write>
std::string streamed(int level, Write write) {
    // The buffer isn't empty at the start, so a writer that cleared it or took its beginning for
    // the start of its own output would differ from through_value, which begins with the same
    // bytes.
    std::string out = "[ ";
    json::PrettyWriter writer(out, level);
    write(writer);
    return out;
}

std::string through_value(int level, const json::Value& value) {
    std::string out = "[ ";
    json::append_pretty(out, value, level);
    return out;
}

TEST(VrtIrStreamingWriter, WritesTheTextOfTheJsonValueForEveryKind) {
    std::set<NodeKind> kinds;
    // This local hides the `nodes` builder for the rest of the test.
    const auto nodes = tricky_nodes();
    for (const auto& n : nodes) {
        // Counts the outermost kind, so a kind that tricky_nodes held merely as a nested node
        // would leave the set short.
        kinds.insert(n.kind());
        const auto element = with_extra(n);
        // Level 0 starts at the margin; level 2 stands for a value inside an outer structure,
        // where the lines after the first start further in.
        for (int level : {0, 2}) {
            EXPECT_EQ(streamed(level, [&](auto& w) { write_json(w, n); }), through_value(level, n.to_json_value()))
                << n.to_json_value().dump() << " at level " << level;
            EXPECT_EQ(streamed(level, [&](auto& w) { write_json(w, element); }),
                      through_value(level, element.to_json_value()))
                << n.to_json_value().dump() << " at level " << level;
        }
    }
    EXPECT_EQ(kinds.size(), NODE_KIND_COUNT);

    Elements all;
    for (const auto& n : nodes) all.push_back(with_extra(n));
    const json::Value root_value = VrtIrNode(node::Root{all}).to_json_value();
    for (int level : {0, 2}) {
        EXPECT_EQ(streamed(level, [&](auto& w) { write_root_json(w, all); }), through_value(level, root_value));
        // The empty list is checked apart from the full one, as the root must still come out with
        // its empty array.
        EXPECT_EQ(streamed(level, [&](auto& w) { write_root_json(w, {}); }),
                  through_value(level, VrtIrNode(node::Root{}).to_json_value()));
    }
}

// A block (indentation, alignment, table, box) written as its start, its elements one by one and
// its end gives the bytes of the block written whole, an empty one's too.
TEST(VrtIrStreamingWriter, ABlockWrittenInPiecesGivesTheBytesOfTheWholeBlock) {
    Elements content;
    for (const auto& n : tricky_nodes()) content.push_back(with_extra(n));
    // Warichu holds bare nodes, so it can't take `content`; it gets two paragraphs, the second one
    // empty.
    Nodes paragraphs = {node::Paragraph{tricky_nodes()}, node::Paragraph{}};
    for (const auto& held : {Elements{}, content}) {
        for (const auto& block : {with_extra(node::Indentation{-2, held}), with_extra(node::Alignment{"right", held}),
                                  with_extra(node::Table{held}), with_extra(node::Box{held}),
                                  with_extra(node::Warichu{held.empty() ? Nodes{} : paragraphs})}) {
            // The copy is emptied and handed to begin and end, so the pieces can match only if
            // neither needs the content. `block` keeps its own for the whole write and for the
            // children.
            auto opened = block;
            if (auto* elements = block_elements(opened.node)) elements->clear();
            if (auto* warichu = opened.node.as<node::Warichu>()) warichu->nodes.clear();
            for (int level : {0, 2}) {
                EXPECT_EQ(streamed(level,
                                   [&](auto& w) {
                                       // Begin, the children in order, then end must go through
                                       // the same writer, as they build one value between them.
                                       begin_block_json(w, opened);
                                       if (const auto* warichu = block.node.as<node::Warichu>()) {
                                           for (const auto& n : warichu->nodes) write_json(w, n);
                                       } else {
                                           for (const auto& e : held) write_json(w, e);
                                       }
                                       end_block_json(w, opened);
                                   }),
                          streamed(level, [&](auto& w) { write_json(w, block); }))
                    << kind_name(block.node.kind()) << ", " << held.size() << " elements at level " << level;
            }
        }
    }
}

TEST(VrtIrStreamingWriter, LevelsAreUnsignedForHeadingsAndSignedForIndentationAndFontSize) {
    // `auto` returns the member by value, so the result outlives the temporary that to_json_value
    // gives.
    auto data_of = [](const VrtIrNode& n) { return n.to_json_value()["data"]; };
    EXPECT_TRUE(data_of(node::Heading{3, {}})["level"].is_number_unsigned());
    // 3 is positive, so the sign of the value can't settle this: the JSON number type follows the
    // field, unsigned for a heading's level and signed for the other two.
    EXPECT_TRUE(data_of(node::Indentation{3, {}})["chars"].is_number_integer());
    EXPECT_FALSE(data_of(node::Indentation{3, {}})["chars"].is_number_unsigned());
    EXPECT_FALSE(data_of(node::FontSize{3, child(text("f"))})["level"].is_number_unsigned());
}

TEST(VrtIrNodeCopy, CopiesAreDeep) {
    VrtIrNode original = node::Bold{child(text("x"))};
    VrtIrNode copy = original;
    // Reaches through the copy's child to its text; if the two shared that child, the original
    // would change too.
    std::get<node::Text>(copy.as<node::Bold>()->content->value()).text = "y";
    EXPECT_EQ(original, VrtIrNode(node::Bold{child(text("x"))}));
    EXPECT_NE(original, copy);
}

}  // namespace
