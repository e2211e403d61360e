/*
 * Pins the JSON that the serializer gives the editor, mostly by comparing whole dumped strings, so
 * key order and absent keys matter too. Small helpers feed in a tree as a document, as a single
 * block with a fixed id, or as inline content. Block tests check ids, attributes and the
 * unwrapping of containers, while inline tests check how nested wrappers become a flat list of
 * marks. Tests that expect warnings start capturing the log before they serialize and read it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "captured_log.hpp"
#include "importer/core/tiptap.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using namespace importer::core::tiptap;
using importer::core::Feature;

// Both ids are version 7 UUIDs, as the leading 7 of the third group shows. Being fixed, they can
// appear in expected output.
constexpr const char* kId = "0190f0a2-3b4c-7d5e-8f60-718293a4b5c6";
constexpr const char* kId2 = "0190f0a2-3b4c-7d5e-8f60-000000000002";

std::string doc_of(VrtIrNode node) { return vir_to_tiptap(node).dump(); }
std::string one_block(VrtIrNode node) { return doc_of(root(elements(elem_with_id(kId, std::move(node))))); }
std::string inline_of(VrtIrNode node) {
    // Starts as an array so that a node with no inline form dumps as [] rather than null.
    json::Value out = json::Value::array();
    for (auto& n : vir_inline_to_tiptap(node, {})) out.push_back(n);
    return out.dump();
}

TEST(VirToTiptap, BlocksKeepTheirIdsAndAttributes) {
    // An unclosed JSON object: each case adds further attributes after it or closes the brace
    // itself.
    const std::string id = std::string(R"({"id":")") + kId + "\"";
    // Video output turns on the provider's exact spelling: youtube puts the first value in src,
    // while YouTube is written as local with the value in assetId. Heading level 255 passes
    // through unchanged. Bare text is wrapped in a paragraph that takes the element's id, even
    // when the text is empty.
    const std::pair<VrtIrNode, std::string> cases[] = {
        {para({}), R"({"type":"doc","content":[{"type":"paragraph","attrs":)" + id + R"(},"content":[]}]})"},
        {node::Heading{255, nodes(text("h"))}, R"({"type":"doc","content":[{"type":"heading","attrs":)" + id +
                                                   R"(,"level":255},"content":[{"type":"text","text":"h"}]}]})"},
        {node::PageBreak{}, R"({"type":"doc","content":[{"type":"page_break","attrs":)" + id + "}}]}"},
        {node::Rule{}, R"({"type":"doc","content":[{"type":"rule","attrs":)" + id + "}}]}"},
        {node::Image{"img-1", "alt text"}, R"({"type":"doc","content":[{"type":"image","attrs":)" + id +
                                               R"(,"assetId":"img-1","width":"auto","height":null}}]})"},
        {node::Video{"https://v", "youtube"},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":null,"src":"https://v","provider":"youtube","width":"100%","height":null}}]})"},
        {node::Video{"vid-1", "YouTube"},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":"vid-1","src":null,"provider":"local","width":"100%","height":null}}]})"},
        {text(""), R"({"type":"doc","content":[{"type":"paragraph","attrs":)" + id +
                       R"(},"content":[{"type":"text","text":""}]}]})"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(one_block(node), expected);
}

// The content key stays, as an empty array, and no blank paragraph is added.
TEST(VirToTiptap, EmptyRootGivesEmptyDoc) { EXPECT_EQ(doc_of(root({})), R"({"type":"doc","content":[]})"); }

TEST(VirToTiptap, InlineMarksGoOutermostFirst) {
    // An empty Color or FontFamily and a FontSize of 0 add no mark, but an empty Emphasis still
    // does. Font size is held between -3 and 3, so 5 becomes 3 and -7 becomes -3. Two elements in
    // a Box become two text nodes with the same marks, while the texts of a Ruby base join into
    // one. Gaiji, Warichu and Image become nodes of their own, and PageBreak and Video give
    // nothing inline.
    const std::pair<VrtIrNode, std::string> cases[] = {
        {node::Bold{child(node::Italic{child(text("x"))})},
         R"([{"type":"text","text":"x","marks":[{"type":"bold"},{"type":"italic"}]}])"},
        {node::Bold{child(node::Ruby{nodes(text("漢"), text("字")), "かんじ"})},
         R"([{"type":"text","text":"漢字","marks":[{"type":"bold"},{"type":"ruby","attrs":{"ruby":"かんじ"}}]}])"},
        {node::Color{"", child(text("x"))}, R"([{"type":"text","text":"x"}])"},
        {node::Color{"#f00", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"color","attrs":{"color":"#f00"}}]}])"},
        {node::BackgroundColor{"red", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"background_color","attrs":{"color":"red"}}]}])"},
        {node::Emphasis{"", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"emphasis","attrs":{"value":""}}]}])"},
        {node::SideLine{"wavy", child(text("x"))}, R"([{"type":"text","text":"x","marks":[{"type":"side_line"}]}])"},
        {node::FontSize{0, child(text("x"))}, R"([{"type":"text","text":"x"}])"},
        {node::FontSize{5, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":3}}]}])"},
        {node::FontSize{-7, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":-3}}]}])"},
        {node::FontFamily{"", child(text("x"))}, R"([{"type":"text","text":"x"}])"},
        {node::FontFamily{"serif", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_family","attrs":{"family":"serif"}}]}])"},
        {node::Underline{child(node::Box{elements(elem(text("a")), elem(text("b")))})},
         R"([{"type":"text","text":"a","marks":[{"type":"underline"},{"type":"box"}]},)"
         R"({"type":"text","text":"b","marks":[{"type":"underline"},{"type":"box"}]}])"},
        {node::Bold{child(node::Gaiji{"※土"})}, R"([{"type":"gaiji","attrs":{"name":"※土"}}])"},
        {node::Warichu{nodes(text("割"), text("注"))},
         R"([{"type":"warichu","attrs":{"text":"割注","brackets":"（）"}}])"},
        {node::Image{"a", "b"}, R"([{"type":"image","attrs":{"assetId":"a","width":"auto","height":null}}])"},
        {node::PageBreak{}, "[]"},
        {node::Video{"v", "youtube"}, "[]"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(inline_of(node), expected);
}

// Merging neighbours with equal marks would give a single "aa" node here.
TEST(VirToTiptap, AdjacentTextsStaySeparate) {
    EXPECT_EQ(inline_of(para(nodes(text("a"), text("a")))),
              R"([{"type":"text","text":"a"},{"type":"text","text":"a"}])");
}

// Text the editor has no node for must survive the first save.
TEST(VirToTiptapKeepsText, RubyAndWarichuBasesGiveTheirWholeSubtreeText) {
    // The Bold inside the base leaves no mark of its own; only its text joins the base.
    EXPECT_EQ(inline_of(node::Ruby{nodes(node::Bold{child(text("漢"))}, text("字")), "かんじ"}),
              R"([{"type":"text","text":"漢字","marks":[{"type":"ruby","attrs":{"ruby":"かんじ"}}]}])");
    EXPECT_EQ(inline_of(node::Warichu{nodes(node::Italic{child(text("割"))}, node::Gaiji{"※"})}),
              R"([{"type":"warichu","attrs":{"text":"割※","brackets":"（）"}}])");
}

TEST(VirToTiptapKeepsText, NotesKaeritenAndNestedSequencesShowTheirText) {
    EXPECT_EQ(inline_of(para(nodes(text("a"), node::Note{"注記"}, node::Kaeriten{"レ"}))),
              R"([{"type":"text","text":"a"},{"type":"text","text":"注記"},{"type":"text","text":"レ"}])");
    // Bold reaches through the paragraph and the heading to the text, and neither of those leaves
    // a trace of its type in the inline output.
    EXPECT_EQ(inline_of(node::Bold{child(para(nodes(node::Heading{1, nodes(text("h"))})))}),
              R"([{"type":"text","text":"h","marks":[{"type":"bold"}]}])");
    EXPECT_EQ(inline_of(node::Box{elements(elem(para(nodes(text("p")))))}),
              R"([{"type":"text","text":"p","marks":[{"type":"box"}]}])");
}

TEST(VirToTiptapKeepsText, ContainersContributeTheirChildBlocks) {
    struct Case {
        VrtIrNode container;
        // The number the warning prints for this container type. Renumbering the types would fail
        // these cases even if the document stayed the same.
        int index;
    };
    auto inner = [] {
        return elements(elem_with_id(kId, para(nodes(text("one")))),
                        elem_with_id(kId2, node::Heading{2, nodes(text("two"))}));
    };
    Case cases[] = {
        {node::Indentation{2, inner()}, 11},
        {node::Alignment{"right", inner()}, 14},
        {node::Block{Feature::Warichu, inner()}, 20},
        {node::Table{inner()}, 25},
        {root(inner()), 0},
    };
    for (auto& c : cases) {
        // Created anew in each pass, so the lines checked below belong to one container only. It
        // must exist before serialization starts.
        CapturedLog log;
        auto doc = vir_to_tiptap(root(elements(elem(std::move(c.container)))));
        auto lines = log.lines();
        ASSERT_EQ(doc["content"].size(), 2u);
        EXPECT_EQ(doc["content"][0]["attrs"]["id"], kId);
        EXPECT_EQ(doc["content"][0]["content"][0]["text"], "one");
        EXPECT_EQ(doc["content"][1]["type"], "heading");
        EXPECT_EQ(doc["content"][1]["attrs"]["id"], kId2);
        // One warning per container, not per child: two children still give one line. The size
        // check also guards the index below.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], fmt::format("[tiptap_adapter][Warn] [tiptap_adapter] Unsupported V-IR block "
                                        "unwrapped on serialize: Discriminant({})",
                                        c.index));
    }
}

// Both containers vanish: the text two levels down becomes a top-level block with its own id,
// ahead of the Rule that followed the Indentation.
TEST(VirToTiptapKeepsText, NestedContainersFlattenInOrder) {
    auto doc = vir_to_tiptap(
        root(elements(elem(node::Indentation{
                          1, elements(elem(node::Alignment{"center", elements(elem_with_id(kId, text("deep")))}))}),
                      elem_with_id(kId2, node::Rule{}))));
    ASSERT_EQ(doc["content"].size(), 2u);
    EXPECT_EQ(doc["content"][0]["attrs"]["id"], kId);
    EXPECT_EQ(doc["content"][1]["type"], "rule");
}

TEST(VirToTiptap, ElementWithoutEditorContentIsDroppedWithAWarning) {
    CapturedLog log;
    // The empty Box has no text or child blocks to lift out, so the warning says dropped, not
    // unwrapped. The Rule after it is still written.
    auto doc = vir_to_tiptap(root(elements(elem(node::Box{{}}), elem_with_id(kId, node::Rule{}))));
    auto lines = log.lines();
    EXPECT_EQ(doc["content"].size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported V-IR block dropped on serialize: "
              "Discriminant(26)");
}

// A bare node has no element around it and so no id to keep; the block gets a new version 7 UUID
// instead.
TEST(VirToTiptap, BareNodeBecomesOneBlockWithAFreshId) {
    auto doc = vir_to_tiptap(text("x"));
    ASSERT_EQ(doc["content"].size(), 1u);
    auto id = util::parse_uuid(doc["content"][0]["attrs"]["id"].get<std::string>());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->version(), 7);
    auto note = vir_to_tiptap(node::Note{"n"});
    EXPECT_EQ(note["content"][0]["content"][0]["text"], "n");
}

TEST(VirToTiptap, ExtraAltAndSideLineStyleAreNotWritten) {
    VrtIrElement element =
        elem_with_id(kId, para(nodes(node::SideLine{"wavy", child(text("s"))}, node::Image{"a", "secret-alt"})));
    element.attributes.extra["secret-extra"] = "x";
    // Searching the whole dump covers keys and values alike. The alt text and the extra key share
    // the word secret, so one search rules out both.
    const std::string out = vir_to_tiptap(root(elements(element))).dump();
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(out.find("wavy"), std::string::npos);
}

}  // namespace
