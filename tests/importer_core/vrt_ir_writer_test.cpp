/*
 * Fixes the JSON text of V-IR nodes and elements and checks that it reads back to equal values. A
 * table of sample nodes, each paired with its exact text, drives both the writing test and the
 * reading test, so the two directions are held to the same form. Elements in the table share one
 * fixed id, since generated ids would change the text on each run. Further tests cover kind names,
 * the extra map, id generation and copying.
 */
#include <gtest/gtest.h>

#include <set>

#include "importer/core/vrt_ir.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using importer::core::Feature;

constexpr const char* kId = "0190f0a2-3b4c-7d5e-8f60-718293a4b5c6";

// Used wherever an element's text is compared, because VrtIrElement::create would give it a new
// id.
VrtIrElement fixed(VrtIrNode n) { return elem_with_id(kId, std::move(n)); }

// The text of fixed(node::Rule{}), spliced into the samples of kinds that contain elements.
const std::string kElement = std::string(R"({"attributes":{"id":")") + kId + R"(","extra":{}},"node":{"type":"rule"}})";

// The json text is compared byte for byte, so key order and the absence of spaces matter.
struct Golden {
    VrtIrNode node;
    std::string json;
};

// One node of every kind, with its canonical JSON text.
std::vector<Golden> every_kind() {
    std::vector<Golden> out;
    out.push_back({root(elements(fixed(node::Rule{}))), R"({"type":"root","data":[)" + kElement + "]}"});
    // The empty text stays in the list as its own node.
    out.push_back({para(nodes(text("a"), text(""))),
                   R"({"type":"paragraph","data":[{"type":"text","data":"a"},{"type":"text","data":""}]})"});
    out.push_back({text("本文"), R"({"type":"text","data":"本文"})"});
    out.push_back({node::Ruby{nodes(text("漢字")), "かんじ"},
                   R"({"type":"ruby","data":{"base":[{"type":"text","data":"漢字"}],"text":"かんじ"}})"});
    out.push_back({node::Bold{child(text("b"))}, R"({"type":"bold","data":{"type":"text","data":"b"}})"});
    out.push_back({node::Italic{child(text("i"))}, R"({"type":"italic","data":{"type":"text","data":"i"}})"});
    out.push_back({node::Underline{child(text("u"))}, R"({"type":"underline","data":{"type":"text","data":"u"}})"});
    out.push_back({node::Color{"#f00", child(text("c"))},
                   R"({"type":"color","data":{"color":"#f00","content":{"type":"text","data":"c"}}})"});
    out.push_back({node::BackgroundColor{"", child(text("c"))},
                   R"({"type":"background_color","data":{"color":"","content":{"type":"text","data":"c"}}})"});
    out.push_back({node::Note{"注"}, R"({"type":"note","data":"注"})"});
    // Levels 255 and 0 are both written as they are, so heading has two samples and the table has
    // more rows than there are kinds.
    out.push_back({node::Heading{255, nodes(text("h"))},
                   R"({"type":"heading","data":{"level":255,"content":[{"type":"text","data":"h"}]}})"});
    out.push_back({node::Heading{0, {}}, R"({"type":"heading","data":{"level":0,"content":[]}})"});
    out.push_back({node::Indentation{-2, elements(fixed(node::Rule{}))},
                   R"({"type":"indentation","data":{"chars":-2,"content":[)" + kElement + "]}}"});
    out.push_back({node::Gaiji{"※"}, R"({"type":"gaiji","data":"※"})"});
    out.push_back({node::Kaeriten{"レ"}, R"({"type":"kaeriten","data":"レ"})"});
    out.push_back({node::Alignment{"center", {}}, R"({"type":"alignment","data":{"align":"center","content":[]}})"});
    out.push_back({node::Warichu{nodes(text("w"))}, R"({"type":"warichu","data":[{"type":"text","data":"w"}]})"});
    // Kinds without content have no data key at all, in contrast to an empty box, which writes an
    // empty array.
    out.push_back({node::PageBreak{}, R"({"type":"page_break"})"});
    out.push_back({node::Rule{}, R"({"type":"rule"})"});
    out.push_back({node::Image{"a.png", ""}, R"({"type":"image","data":{"src":"a.png","alt":""}})"});
    out.push_back({node::Video{"v", "youtube"}, R"({"type":"video","data":{"src":"v","provider":"youtube"}})"});
    // The feature is written by name, with its capital letter, not as a number.
    out.push_back({node::Block{Feature::Ruby, elements(fixed(node::Rule{}))},
                   R"({"type":"block","data":{"feature":"Ruby","children":[)" + kElement + "]}}"});
    out.push_back({node::Emphasis{"・", child(text("e"))},
                   R"({"type":"emphasis","data":{"style":"・","content":{"type":"text","data":"e"}}})"});
    out.push_back({node::SideLine{"line", child(text("s"))},
                   R"({"type":"side_line","data":{"style":"line","content":{"type":"text","data":"s"}}})"});
    out.push_back({node::FontSize{-3, child(text("f"))},
                   R"({"type":"font_size","data":{"level":-3,"content":{"type":"text","data":"f"}}})"});
    out.push_back({node::FontFamily{"serif", child(text("f"))},
                   R"({"type":"font_family","data":{"family":"serif","content":{"type":"text","data":"f"}}})"});
    out.push_back(
        {node::Table{elements(fixed(node::Rule{}))}, R"({"type":"table","data":{"content":[)" + kElement + "]}}"});
    out.push_back({node::Box{{}}, R"({"type":"box","data":[]})"});
    return out;
}

TEST(VrtIrWriter, EveryKindHasItsCanonicalForm) {
    // A set, so that the second heading sample does not hide a kind that has no sample.
    std::set<NodeKind> kinds;
    for (const auto& golden : every_kind()) {
        kinds.insert(golden.node.kind());
        EXPECT_EQ(golden.node.to_json_value().dump(), golden.json);
    }
    // Adding a node kind without a sample in every_kind makes this fail.
    EXPECT_EQ(kinds.size(), kNodeKindCount);
}

TEST(VrtIrWriter, EveryKindReadsBackEqualOnBothPaths) {
    for (const auto& golden : every_kind()) {
        // Two readers must agree: from_json_value gets the value the writer has just built, and
        // from_held gets one parsed from the expected text.
        auto direct = VrtIrNode::from_json_value(golden.node.to_json_value());
        ASSERT_TRUE(direct) << golden.json << ": " << direct.error();
        EXPECT_EQ(*direct, golden.node) << golden.json;
        auto held = VrtIrNode::from_held(J(golden.json));
        ASSERT_TRUE(held) << golden.json << ": " << held.error();
        EXPECT_EQ(*held, golden.node) << golden.json;
    }
}

TEST(VrtIrWriter, KindIndexesAndNamesAgree) {
    EXPECT_EQ(kind_name(NodeKind::BackgroundColor), "background_color");
    // Indexes count from 0, so 26 belongs to the 27th kind. Moving or inserting a kind before Box
    // shifts this number.
    EXPECT_EQ(static_cast<int>(NodeKind::Box), 26);
    // The cast relies on the kinds being numbered without gaps from 0 to kNodeKindCount - 1.
    for (std::size_t i = 0; i < kNodeKindCount; ++i) {
        auto kind = static_cast<NodeKind>(i);
        EXPECT_EQ(kind_from_name(kind_name(kind)), kind);
    }
    // Names are matched exactly, with no case folding and no trimming of spaces.
    EXPECT_FALSE(kind_from_name("Root"));
    EXPECT_FALSE(kind_from_name(" root"));
}

TEST(VrtIrElementWriter, AttributesComeFirstAndExtraIsAlwaysWritten) {
    VrtIrElement element = fixed(text("x"));
    // Inserted as b then a, yet expected as a then b in the text below: keys are written in sorted
    // order, and an empty value is kept.
    element.attributes.extra = {{"b", "2"}, {"a", ""}};
    EXPECT_EQ(element.to_json_value().dump(), std::string(R"({"attributes":{"id":")") + kId +
                                                  R"(","extra":{"a":"","b":"2"}},"node":{"type":"text","data":"x"}})");
    auto back = VrtIrElement::from_json_value(element.to_json_value());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, element);
    // Extra entries in another order read as the same element.
    auto reordered =
        VrtIrElement::from_json_value(J(std::string(R"({"attributes":{"id":")") + kId +
                                        R"(","extra":{"b":"2","a":""}},"node":{"type":"text","data":"x"}})"));
    ASSERT_TRUE(reordered);
    EXPECT_EQ(*reordered, element);
}

TEST(VrtIrElementWriter, CreateGivesDistinctVersion7Ids) {
    auto a = VrtIrElement::create(node::Rule{});
    auto b = VrtIrElement::create(node::Rule{});
    // Both elements hold equal nodes, so the ids alone tell them apart.
    EXPECT_NE(a.attributes.id, b.attributes.id);
    EXPECT_EQ(a.attributes.id.version(), 7);
    EXPECT_EQ(b.attributes.id.version(), 7);
    EXPECT_TRUE(a.attributes.extra.empty());
    EXPECT_EQ(a.node, b.node);
}

TEST(VrtIrNodeCopy, CopiesAreDeep) {
    VrtIrNode original = node::Bold{child(text("x"))};
    VrtIrNode copy = original;
    // Changes the text through the copy's content pointer. If copying shared the child instead of
    // duplicating it, the original would read "y" as well.
    std::get<node::Text>(copy.as<node::Bold>()->content->value()).text = "y";
    EXPECT_EQ(original, VrtIrNode(node::Bold{child(text("x"))}));
    EXPECT_NE(original, copy);
}

}  // namespace
