/*
 * Checks the way from the editor's Tiptap JSON back to V-IR nodes, together with
 * normalize_content_to_vir_value, which gives the JSON to be stored, and json_depth, which
 * measures nesting. Small helpers wrap a block, an inline entry or a list of runs in a full
 * document, convert it and unwrap the part of interest, so that a case need only spell out what it
 * is about. Unsupported input is expected to be dropped with a log line while the rest of the
 * document survives; an error result is kept for a wrong top-level shape, an unreadable root or
 * content that is too deep. Several tests feed in attributes that the opposite conversion writes,
 * and the depth test runs both directions in turn.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <fmt/format.h>

#include "captured_log.hpp"
#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using namespace model::tiptap;

// A failed conversion is recorded and an empty node returned, so the caller goes on. The streamed
// message, and with it node.error(), is evaluated only when the expectation fails.
VrtIrNode convert(std::string_view json) {
    auto node = tiptap_to_vir(J(json));
    EXPECT_TRUE(node) << json << ": " << node.error();
    return node ? *node : VrtIrNode();
}

// The node must be a Root, and the returned reference points into it, so callers keep the
// converted node in a variable of its own.
const Elements& elements_of(const VrtIrNode& node) { return node.as<node::Root>()->elements; }

// The node of the only element of a one-block doc.
VrtIrNode only_block(std::string_view block) {
    auto root = convert(std::string(R"({"type":"doc","content":[)") + std::string(block) + "]}");
    EXPECT_EQ(elements_of(root).size(), 1u) << block;
    // A wrong count is already recorded by the expectation above. The empty node keeps the helper
    // from indexing an empty list when the block was dropped.
    return elements_of(root).empty() ? VrtIrNode() : elements_of(root)[0].node;
}

VrtIrNode only_inline(std::string_view entry) {
    auto block = only_block(std::string(R"({"type":"paragraph","content":[)") + std::string(entry) + "]}");
    // The block must come back as a Paragraph. That holds here because the wrapper sets no
    // attributes and so no inlineElement flag, which could turn the block into its bare inline
    // node.
    const auto& nodes = block.as<node::Paragraph>()->nodes;
    EXPECT_EQ(nodes.size(), 1u) << entry;
    return nodes.empty() ? VrtIrNode() : nodes[0];
}

TEST(TiptapToVir, TopLevelShapes) {
    // Null, a doc without content and a doc whose content is not an array all count as an empty
    // document, not as errors.
    EXPECT_EQ(convert("null"), root({}));
    EXPECT_EQ(convert(R"({"type":"doc"})"), root({}));
    EXPECT_EQ(convert(R"({"type":"doc","content":{}})"), root({}));
    // The type in the message is empty when the input has none to read, as with an array or an
    // object lacking the key; an array holding a doc is not unwrapped. A root goes to the V-IR
    // parser, whose message follows the prefix.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"type":"paragraph"})", "Expected Tiptap doc (or V-IR root), got type=paragraph"},
        {R"([{"type":"doc"}])", "Expected Tiptap doc (or V-IR root), got type="},
        {R"({"content":[]})", "Expected Tiptap doc (or V-IR root), got type="},
        {R"({"type":"root","data":{}})", "Failed to parse V-IR root: invalid type: map, expected a sequence"},
    };
    for (auto [input, error] : failures) {
        auto node = tiptap_to_vir(J(input));
        ASSERT_FALSE(node) << input;
        EXPECT_EQ(node.error(), error);
    }
}

TEST(TiptapToVir, BlockKinds) {
    // cjkParagraph is read as an ordinary paragraph and leaves no trace in the node.
    EXPECT_EQ(only_block(R"({"type":"cjkParagraph","content":[{"type":"text","text":"x"}]})"), para(nodes(text("x"))));
    EXPECT_EQ(only_block(R"({"type":"page_break"})"), VrtIrNode(node::PageBreak{}));
    EXPECT_EQ(only_block(R"({"type":"rule"})"), VrtIrNode(node::Rule{}));
    // An image without attributes stays in the document with an empty asset id. A video in the
    // same state is dropped.
    EXPECT_EQ(only_block(R"({"type":"image"})"), VrtIrNode(node::Image{"", ""}));
    EXPECT_EQ(only_block(R"({"type":"image","attrs":{"assetId":"a1","alt":"x"}})"), VrtIrNode(node::Image{"a1", "x"}));
    // An alt of the wrong type counts as absent and does not cost the image.
    EXPECT_EQ(only_block(R"({"type":"image","attrs":{"assetId":"a1","alt":3}})"), VrtIrNode(node::Image{"a1", ""}));
}

TEST(TiptapToVir, HeadingLevels) {
    // Level 1 stands in for a level that is absent, negative, fractional or a string. Zero is
    // valid and stays 0, and larger values are capped at 255. Cutting 257 down to one byte before
    // the cap would give 1, which is why the bound has to be applied first.
    const std::pair<const char*, int> cases[] = {
        {R"({"type":"heading"})", 1},
        {R"({"type":"heading","attrs":{"level":-2}})", 1},
        {R"({"type":"heading","attrs":{"level":2.5}})", 1},
        {R"({"type":"heading","attrs":{"level":"2"}})", 1},
        {R"({"type":"heading","attrs":{"level":0}})", 0},
        {R"({"type":"heading","attrs":{"level":7}})", 7},
        // Bounded on the full value: 257 is not level 1.
        {R"({"type":"heading","attrs":{"level":257}})", 255},
    };
    for (auto [block, level] : cases) {
        auto node = only_block(block);
        ASSERT_TRUE(node.as<node::Heading>()) << block;
        EXPECT_EQ(node.as<node::Heading>()->level, level) << block;
    }
}

TEST(TiptapToVir, BlockIdsAreKeptInEveryUuidForm) {
    // Upper case, braces, the urn prefix and missing hyphens are accepted, and all four come out
    // in the one form of ID.
    for (const char* id : {"0190F0A2-3B4C-7D5E-8F60-718293A4B5C6", "{0190f0a2-3b4c-7d5e-8f60-718293a4b5c6}",
                           "urn:uuid:0190f0a2-3b4c-7d5e-8f60-718293a4b5c6", "0190f0a23b4c7d5e8f60718293a4b5c6"}) {
        auto root =
            convert(std::string(R"({"type":"doc","content":[{"type":"rule","attrs":{"id":")") + id + R"("}}]})");
        ASSERT_EQ(elements_of(root).size(), 1u);
        EXPECT_EQ(elements_of(root)[0].attributes.id.to_string(), ID) << id;
    }
    // A block with an unusable id is kept under a generated one. The old value is not carried
    // along in extra either.
    for (const char* attrs : {R"({"id":"not-a-uuid"})", R"({"id":5})", "null"}) {
        auto root = convert(std::string(R"({"type":"doc","content":[{"type":"rule","attrs":)") + attrs + "}]}");
        ASSERT_EQ(elements_of(root).size(), 1u);
        EXPECT_EQ(elements_of(root)[0].attributes.id.version(), 7) << attrs;
        EXPECT_TRUE(elements_of(root)[0].attributes.extra.empty());
    }
}

TEST(TiptapToVir, UnsupportedEntriesAreDroppedAndLogged) {
    CapturedLog log;
    // The number 5 and the entry with text but no type both have an empty type name in the log. A
    // doc is not accepted as a block inside another doc, and a video is a block, so it is dropped
    // in running text.
    auto root = convert(R"({"type":"doc","content":[
      {"type":"doc"},
      {"type":"bulletList"},
      5,
      {"type":"paragraph","content":[{"type":"hardBreak"},{"type":"video"},{"text":"x"},{"type":"text","text":"ok"}]}]})");
    auto lines = log.lines();
    ASSERT_EQ(elements_of(root).size(), 1u);
    EXPECT_EQ(elements_of(root)[0].node, para(nodes(text("ok"))));
    // The lines follow document order, with the paragraph's inline entries after the blocks that
    // precede it.
    const std::vector<std::string> expected = {
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap block dropped: type=doc context=block",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap block dropped: type=bulletList context=block",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap block dropped: type= context=block",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap node dropped: type=hardBreak context=inline",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap node dropped: type=video context=inline",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap node dropped: type= context=inline",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TiptapToVir, VideoRules) {
    // A case without a video expects the block to be dropped with exactly the given log line. A
    // case with one expects no log at all, so its log pointer is null and is not read.
    struct Case {
        const char* block;
        std::optional<node::Video> video;
        const char* log;
    };
    // An absent attrs key gives the warning, whereas attrs set to null goes on to the local rules
    // and fails there for want of an assetId. "Youtube" is not the exact name, so that video is
    // local and takes its assetId, ignoring src. A storedProvider of "youtube" is not used for a
    // local video, because the stored pair would then describe an asset id as a YouTube source.
    const Case cases[] = {
        {R"({"type":"video"})", std::nullopt, "[tiptap_adapter][Warn] [tiptap_adapter] video missing attrs"},
        {R"({"type":"video","attrs":{"provider":"youtube","src":""}})", std::nullopt,
         "[tiptap_adapter][Error] [tiptap_adapter] video(youtube) missing src"},
        {R"({"type":"video","attrs":{"src":"https://v"}})", std::nullopt,
         "[tiptap_adapter][Error] [tiptap_adapter] video(local) missing assetId"},
        {R"({"type":"video","attrs":null})", std::nullopt,
         "[tiptap_adapter][Error] [tiptap_adapter] video(local) missing assetId"},
        {R"({"type":"video","attrs":{"provider":"youtube","src":"https://v","assetId":"a"}})",
         node::Video{"https://v", "youtube"}, nullptr},
        {R"({"type":"video","attrs":{"provider":"Youtube","src":"https://v","assetId":"a"}})",
         node::Video{"a", "local"}, nullptr},
        // A provider the editor showed as local is stored as it was.
        {R"({"type":"video","attrs":{"provider":"local","assetId":"a","storedProvider":"YouTube"}})",
         node::Video{"a", "YouTube"}, nullptr},
        {R"({"type":"video","attrs":{"provider":"local","assetId":"a","storedProvider":""}})", node::Video{"a", ""},
         nullptr},
        {R"({"type":"video","attrs":{"provider":"local","assetId":"a","storedProvider":"youtube"}})",
         node::Video{"a", "local"}, nullptr},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        auto root = convert(std::string(R"({"type":"doc","content":[)") + c.block + "]}");
        auto lines = log.lines();
        if (c.video) {
            ASSERT_EQ(elements_of(root).size(), 1u) << c.block;
            EXPECT_EQ(elements_of(root)[0].node, VrtIrNode(*c.video));
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_TRUE(elements_of(root).empty()) << c.block;
            EXPECT_EQ(lines, std::vector<std::string>{c.log});
        }
    }
}

TEST(TiptapToVir, InlineNodes) {
    // The brackets attribute is not stored: the node holds nothing but its text, whatever brackets
    // the editor sent.
    EXPECT_EQ(only_inline(R"({"type":"warichu","attrs":{"text":"割注","brackets":"[]"}})"),
              VrtIrNode(node::Warichu{nodes(text("割注"))}));
    // Without a text attribute the node still holds one text node, an empty one, not an empty
    // list.
    EXPECT_EQ(only_inline(R"({"type":"warichu"})"), VrtIrNode(node::Warichu{nodes(text(""))}));
    EXPECT_EQ(only_inline(R"({"type":"gaiji","attrs":{"name":"※"}})"), VrtIrNode(node::Gaiji{"※"}));
    EXPECT_EQ(only_inline(R"({"type":"image","attrs":{"assetId":"a"}})"), VrtIrNode(node::Image{"a", ""}));
    EXPECT_EQ(only_inline(R"({"type":"image","attrs":{"assetId":"a","alt":"挿絵"}})"),
              VrtIrNode(node::Image{"a", "挿絵"}));
    EXPECT_EQ(only_inline(R"({"type":"text"})"), text(""));
}

TEST(TiptapToVir, MarksWrapFirstOutermost) {
    // The first mark ends up outermost, and a second ruby on the same run is ignored, so "r" wins
    // over "s". Font sizes are limited to -3 to 3, and 0 or a non-integer such as 1.0 gives no
    // wrapper. storedLevel is used only if limiting it gives the level shown: 5 becomes 3 and
    // matches level 3, but not level 2, which therefore counts as a change made in the editor.
    // Emphasis falls back to "・" and side_line to "line" when the value is absent or not a string.
    const std::pair<const char*, VrtIrNode> cases[] = {
        {R"([{"type":"bold"},{"type":"italic"}])", node::Bold{child(node::Italic{child(text("x"))})}},
        {R"([{"type":"bold"},{"type":"ruby","attrs":{"ruby":"r"}},{"type":"ruby","attrs":{"ruby":"s"}}])",
         node::Bold{child(node::Ruby{nodes(text("x")), "r"})}},
        {R"([{"type":"ruby"}])", node::Ruby{nodes(text("x")), ""}},
        {R"([{"type":"font_size","attrs":{"level":9}}])", node::FontSize{3, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":-300}}])", node::FontSize{-3, child(text("x"))}},
        // Bounded on the full value: 256 is large, not 0.
        {R"([{"type":"font_size","attrs":{"level":256}}])", node::FontSize{3, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":0}}])", text("x")},
        {R"([{"type":"font_size","attrs":{"level":1.0}}])", text("x")},
        // A stored level stands while the level shown is the one it was shown as.
        {R"([{"type":"font_size","attrs":{"level":3,"storedLevel":5}}])", node::FontSize{5, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":-3,"storedLevel":-7}}])", node::FontSize{-7, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":0,"storedLevel":0}}])", node::FontSize{0, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":2,"storedLevel":5}}])", node::FontSize{2, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":0,"storedLevel":5}}])", text("x")},
        {R"([{"type":"emphasis"}])", node::Emphasis{"・", child(text("x"))}},
        {R"([{"type":"emphasis","attrs":{"value":""}}])", node::Emphasis{"", child(text("x"))}},
        {R"([{"type":"emphasis","attrs":{"value":3}}])", node::Emphasis{"・", child(text("x"))}},
        {R"([{"type":"side_line","attrs":{"style":"solid"}}])", node::SideLine{"solid", child(text("x"))}},
        {R"([{"type":"side_line"}])", node::SideLine{"line", child(text("x"))}},
        {R"([{"type":"side_line","attrs":{"style":2}}])", node::SideLine{"line", child(text("x"))}},
        {R"([{"type":"color","attrs":{"color":""}},{"type":"background_color","attrs":{"color":"red"}}])",
         node::BackgroundColor{"red", child(text("x"))}},
        {R"([{"type":"color","attrs":{"color":"#123"}}])", node::Color{"#123", child(text("x"))}},
        // An empty colour or family stands for a wrapper only where the mark says so.
        {R"([{"type":"color","attrs":{"color":"","emptyWrapper":true}}])", node::Color{"", child(text("x"))}},
        {R"([{"type":"background_color","attrs":{"color":"","emptyWrapper":true}}])",
         node::BackgroundColor{"", child(text("x"))}},
        {R"([{"type":"font_family","attrs":{"family":"","emptyWrapper":true}}])",
         node::FontFamily{"", child(text("x"))}},
        {R"([{"type":"font_family"},{"type":"font_family","attrs":{"family":"sans"}}])",
         node::FontFamily{"sans", child(text("x"))}},
        {R"([{"type":"underline"}])", node::Underline{child(text("x"))}},
    };
    for (const auto& [marks, expected] : cases) {
        EXPECT_EQ(only_inline(std::string(R"({"type":"text","text":"x","marks":)") + marks + "}"), expected) << marks;
    }
}

TEST(TiptapToVir, BoxMarkWrapsIntoAnElementWithItsIdOrAFreshOne) {
    // An absent id and an unreadable one are treated alike: the box element gets a generated id.
    // Where the mark's id can be read, the element takes it over.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"([{"type":"bold"},{"type":"box"}])", std::nullopt},
        {R"([{"type":"bold"},{"type":"box","attrs":{"id":"not an id"}}])", std::nullopt},
        {std::string(R"([{"type":"bold"},{"type":"box","attrs":{"id":")") + ID + R"("}}])", ID},
    };
    for (const auto& [marks, id] : cases) {
        auto node = only_inline(R"({"type":"text","text":"x","marks":)" + marks + "}");
        const auto* bold = node.as<node::Bold>();
        ASSERT_TRUE(bold) << marks;
        // Bold comes first in the mark list, so the box has to be found inside it.
        const auto* box = bold->content->as<node::Box>();
        ASSERT_TRUE(box) << marks;
        ASSERT_EQ(box->elements.size(), 1u);
        EXPECT_EQ(box->elements[0].node, text("x"));
        if (id) {
            EXPECT_EQ(box->elements[0].attributes.id.to_string(), *id);
        } else {
            EXPECT_EQ(box->elements[0].attributes.id.version(), 7) << marks;
        }
    }
}

// The nodes of one paragraph whose content is `runs`.
Nodes paragraph_nodes(std::string_view runs) {
    // Doubled braces are fmt's escape for literal ones. The runs are inserted as they are, so
    // callers put the commas between them.
    auto block = only_block(fmt::format(R"({{"type":"paragraph","content":[{}]}})", runs));
    const auto* paragraph = block.as<node::Paragraph>();
    // The list is returned by value because the block it belongs to ends with this function.
    return paragraph ? paragraph->nodes : Nodes{};
}

// Text and marks are inserted without escaping, so the text must not contain quotes or
// backslashes, and the marks must be ready JSON joined by commas.
std::string run(std::string_view text, std::string_view marks) {
    return fmt::format(R"({{"type":"text","text":"{}","marks":[{}]}})", text, marks);
}
std::string box_mark(std::string_view id) { return fmt::format(R"({{"type":"box","attrs":{{"id":"{}"}}}})", id); }
constexpr const char* BOLD = R"({"type":"bold"})";
constexpr const char* ITALIC = R"({"type":"italic"})";

TEST(TiptapToVirBoxes, ConsecutiveRunsWithABoxMarkAtOnePlaceAreOneBox) {
    const auto a = [](VrtIrNode n) { return child(std::move(n)); };
    // Runs are joined when the marks before the box agree and the box stands at the same place;
    // the box ids need not be equal. In the third case a and b share the outer id ID1 and so lie
    // in one outer element, whose inner box holds ID2 and ID3. Run c has another outer id and
    // becomes a second element of the same outer box. A plain run before a bold one, both boxed,
    // gives two boxes.
    const std::pair<std::string, Nodes> cases[] = {
        {run("a", box_mark(ID1)) + "," + run("b", box_mark(ID2)),
         nodes(node::Box{elements(elem_with_id(ID1, text("a")), elem_with_id(ID2, text("b")))})},
        // Under the same marks before the box.
        {run("a", std::string(BOLD) + "," + box_mark(ID1)) + "," + run("b", std::string(BOLD) + "," + box_mark(ID2)),
         nodes(node::Bold{a(node::Box{elements(elem_with_id(ID1, text("a")), elem_with_id(ID2, text("b")))})})},
        // A box inside a box: the runs of one outer element share it.
        {run("a", box_mark(ID1) + "," + box_mark(ID2)) + "," + run("b", box_mark(ID1) + "," + box_mark(ID3)) + "," +
             run("c", box_mark(ID4)),
         nodes(node::Box{elements(
             elem_with_id(ID1, node::Box{elements(elem_with_id(ID2, text("a")), elem_with_id(ID3, text("b")))}),
             elem_with_id(ID4, text("c")))})},
        // Other marks before the box, or the box elsewhere among them: boxes of their own.
        {run("a", std::string(BOLD) + "," + box_mark(ID1)) + "," + run("b", std::string(ITALIC) + "," + box_mark(ID2)),
         nodes(node::Bold{a(node::Box{elements(elem_with_id(ID1, text("a")))})},
               node::Italic{a(node::Box{elements(elem_with_id(ID2, text("b")))})})},
        {run("a", box_mark(ID1)) + "," + run("b", std::string(BOLD) + "," + box_mark(ID2)),
         nodes(node::Box{elements(elem_with_id(ID1, text("a")))},
               node::Bold{a(node::Box{elements(elem_with_id(ID2, text("b")))})})},
        // Marks after the box stay with each run.
        {run("a", box_mark(ID1) + "," + BOLD) + "," + run("b", box_mark(ID2) + "," + ITALIC),
         nodes(node::Box{
             elements(elem_with_id(ID1, node::Bold{a(text("a"))}), elem_with_id(ID2, node::Italic{a(text("b"))}))})},
    };
    for (const auto& [runs, expected] : cases) EXPECT_EQ(paragraph_nodes(runs), expected) << runs;
}

// The writer boxes 「囲み太字」 and makes its second half bold: one box mark with one id over
// two runs.
TEST(TiptapToVirBoxes, OneBoxMarkOverRunsOfTwoLooksIsOneBoxOfElementsWithIdsOfTheirOwn) {
    // The two runs carry the same box id but differ in the mark after it, so they cannot be one
    // element.
    const std::string runs = run("囲み", box_mark(ID1)) + "," + run("太字", box_mark(ID1) + "," + BOLD);
    const Nodes saved = paragraph_nodes(runs);
    ASSERT_EQ(saved.size(), 1u);
    const auto* box = saved[0].as<node::Box>();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->elements.size(), 2u);
    EXPECT_EQ(box->elements[0], elem_with_id(ID1, text("囲み")));
    EXPECT_EQ(box->elements[1].node, VrtIrNode(node::Bold{child(text("太字"))}));
    // The second element may not repeat ID1. Its replacement id has version 7, yet the repeat
    // conversion below must produce it again, so it has to follow from the input and not from the
    // clock or chance.
    EXPECT_NE(box->elements[1].attributes.id, box->elements[0].attributes.id);
    EXPECT_EQ(box->elements[1].attributes.id.version(), 7);
    // Saved again, the same ids: an unchanged paragraph is not rewritten.
    EXPECT_EQ(paragraph_nodes(runs), saved);
}

// One id used twice in a document is kept by its first element only.
TEST(TiptapToVirBoxes, ElementIdsAreUniqueInADocument) {
    // The plain x separates the boxes, so the repeated ID1 opens a second box. Its other run asks
    // for ID2, which the paragraph around it already has.
    const std::string same_box_again = run("a", box_mark(ID1)) + R"(,{"type":"text","text":"x"},)" +
                                       run("b", box_mark(ID1)) + "," + run("c", box_mark(ID2));
    const std::string doc = fmt::format(
        R"({{"type":"doc","content":[{{"type":"paragraph","attrs":{{"id":"{}"}},"content":[{}]}},)"
        R"({{"type":"paragraph","attrs":{{"id":"{}"}},"content":[]}},{{"type":"rule","attrs":{{"id":"{}"}}}}]}})",
        ID2, same_box_again, ID1, ID3);
    const VrtIrNode saved = convert(doc);
    // Filled in a fixed order that the indices below rely on: 0 to 2 are the two paragraphs and
    // the rule, 3 is the element of the first box, 4 and 5 are those of the second.
    std::vector<util::Uuid> ids;
    const auto& top = elements_of(saved);
    ASSERT_EQ(top.size(), 3u);
    for (const auto& element : top) ids.push_back(element.attributes.id);
    const auto& inline_nodes = top[0].node.as<node::Paragraph>()->nodes;
    ASSERT_EQ(inline_nodes.size(), 3u);
    // Node 1 is the plain x and has no elements, so it is passed over.
    for (const auto* n : {&inline_nodes[0], &inline_nodes[2]}) {
        for (const auto& element : n->as<node::Box>()->elements) ids.push_back(element.attributes.id);
    }
    // The paragraph came first with ID2, the first box's element first with ID1.
    EXPECT_EQ(ids[0].to_string(), ID2);
    // Document order decides who keeps an id. The second paragraph also asks for ID1, but the box
    // in the first paragraph comes before it, so the paragraph gets a new one.
    EXPECT_EQ(ids[3].to_string(), ID1);
    EXPECT_EQ(ids[2].to_string(), ID3);
    // Six elements must give six different ids, although the input names just three.
    EXPECT_EQ(std::set<util::Uuid>(ids.begin(), ids.end()).size(), ids.size());
    // Replacement ids must come out the same on a second conversion, otherwise saving an unchanged
    // document would alter it.
    EXPECT_EQ(convert(doc), saved);
}

TEST(TiptapToVir, TextAlignIsTheAlignmentContainerOfABlockThatNamesNone) {
    const std::string indent = fmt::format(R"({{"type":"indentation","id":"{}","chars":2}})", ID3);
    const std::string aligned = fmt::format(R"({{"type":"alignment","id":"{}","align":"right"}})", ID4);
    auto block = [](std::string_view attrs, std::string_view text) {
        return fmt::format(R"({{"type":"paragraph","attrs":{},"content":[{{"type":"text","text":"{}"}}]}})", attrs,
                           text);
    };
    // The extra attributes are placed straight after the id, so the text passed in must begin with
    // a comma.
    auto with_id = [](std::string_view id, std::string_view more) {
        return fmt::format(R"({{"id":"{}"{}}})", id, more);
    };
    struct Case {
        std::string blocks;
        // A predicate is used instead of an expected tree because a container made from textAlign
        // gets an id that the input does not name.
        std::function<bool(const Elements&)> expected;
        const char* what;
    };
    auto alignment_of = [](const VrtIrElement& element) { return element.node.as<node::Alignment>(); };
    const Case cases[] = {
        {block(with_id(ID1, R"(,"textAlign":"center")"), "中"),
         [&](const Elements& top) {
             // at() throws on an empty list before the size is looked at, so a lost block fails
             // the test instead of reading past the end.
             const auto* a = alignment_of(top.at(0));
             return top.size() == 1 && a && a->align == "center" &&
                    a->content == elements(elem_with_id(ID1, para(nodes(text("中")))));
         },
         "center"},
        {block(with_id(ID1, R"(,"textAlign":"right")"), "右") + "," +
             block(with_id(ID2, R"(,"textAlign":"right")"), "右"),
         [&](const Elements& top) {
             // Two neighbouring blocks with the same textAlign must lie in one container; a
             // container for each would give two top-level elements.
             const auto* a = alignment_of(top.at(0));
             return top.size() == 1 && a && a->align == "right" && a->content.size() == 2;
         },
         "consecutive blocks share one"},
        {block(with_id(ID1, R"(,"textAlign":"left")"), "左"),
         [&](const Elements& top) { return top == elements(elem_with_id(ID1, para(nodes(text("左"))))); }, "left"},
        {block(with_id(ID1, R"(,"textAlign":"justify")"), "両"),
         [&](const Elements& top) { return top == elements(elem_with_id(ID1, para(nodes(text("両"))))); },
         "another value"},
        {block(with_id(ID1, fmt::format(R"(,"textAlign":"center","containers":[{}])", aligned)), "右"),
         [&](const Elements& top) {
             // The block names an alignment container of its own with "right", so the textAlign
             // "center" is ignored and no second container appears.
             const auto* a = alignment_of(top.at(0));
             return top.size() == 1 && a && a->align == "right" &&
                    a->content == elements(elem_with_id(ID1, para(nodes(text("右")))));
         },
         "named containers win"},
        {block(with_id(ID1, fmt::format(R"(,"textAlign":"center","containers":[{}])", indent)), "中"),
         [&](const Elements& top) {
             // The named indentation stays outside and the alignment made from textAlign goes
             // innermost, next to the paragraph. The size is checked before the first element is
             // taken.
             const auto* i = top.size() == 1 ? top[0].node.as<node::Indentation>() : nullptr;
             const auto* a = i && i->content.size() == 1 ? alignment_of(i->content[0]) : nullptr;
             return a && a->align == "center" && a->content == elements(elem_with_id(ID1, para(nodes(text("中")))));
         },
         "inside the named ones"},
    };
    for (const auto& c : cases) {
        const VrtIrNode saved = convert(fmt::format(R"({{"type":"doc","content":[{}]}})", c.blocks));
        // A predicate says no more than true or false, so the whole converted tree is printed to
        // show what differed.
        EXPECT_TRUE(c.expected(elements_of(saved))) << c.what << ": " << saved.to_json_value().dump();
    }
}

TEST(TiptapToVir, UnknownMarkIsLoggedAndTheOthersApply) {
    CapturedLog log;
    // Neither an unknown mark type nor an entry that is not an object may cost the run its text or
    // its remaining marks.
    auto node = only_inline(R"({"type":"text","text":"x","marks":[{"type":"strike"},7,{"type":"bold"}]})");
    auto lines = log.lines();
    EXPECT_EQ(node, VrtIrNode(node::Bold{child(text("x"))}));
    const std::vector<std::string> expected = {
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap mark dropped: type=strike",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap mark dropped: type=",
    };
    EXPECT_EQ(lines, expected);
}

TEST(NormalizeContent, RepresentationRootIsReadAndWrittenBack) {
    const std::string stored =
        std::string(R"({"type":"root","data":[{"attributes":{"id":")") + ID +
        R"(","extra":{"k":"v"}},"node":{"type":"paragraph","data":[{"type":"text","data":"x"}]}}]})";
    auto out = normalize_content_to_vir_value(J(stored));
    ASSERT_TRUE(out) << out.error();
    // Content that is already a root comes back as exactly the same text, including the extra map,
    // which does not pass through the editor's form.
    EXPECT_EQ(out->dump(), stored);
    // The same element in another accepted spelling: the element as an array of attributes and
    // node, the text as a pair of type and data, and data ahead of type. The output is the usual
    // object form, so one content has one stored text.
    auto data_first = normalize_content_to_vir_value(
        J(std::string(R"({"data":[[{"id":")") + ID +
          R"(","extra":{"k":"v"}},{"data":[["text","x"]],"type":"paragraph"}]],"type":"root"})"));
    ASSERT_TRUE(data_first) << data_first.error();
    EXPECT_EQ(data_first->dump(), stored);
}

TEST(NormalizeContent, Failures) {
    // An id that cannot be parsed refuses the whole root here, whereas in an editor document the
    // block would get a generated id. The prefix also differs from the one tiptap_to_vir gives for
    // an unreadable root. Input that is not a root passes its message through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"root","data":[{"attributes":{"id":""},"node":{"type":"rule"}}]})",
         "V-IR schema validation failed: UUID parsing failed: invalid length: expected length 32 for "
         "simple format, found 0"},
        {R"({"type":"root"})", "V-IR schema validation failed: missing field `data`"},
        {R"({"type":"paragraph"})", "Expected Tiptap doc (or V-IR root), got type=paragraph"},
    };
    for (auto [input, error] : cases) {
        auto out = normalize_content_to_vir_value(J(input));
        ASSERT_FALSE(out) << input;
        EXPECT_EQ(out.error(), error);
    }
}

// The stored node `make(n)` describes, loaded and saved: stored when it fits,
// refused naming exactly the depth it would have had.
TEST(NormalizeContent, RefusalNamesTheDepthTheStoredNodeWouldHave) {
    // Wraps from the inside out, so the result has n wrappers of one kind around the inner node.
    auto chain = [](int n, auto wrap, VrtIrNode inner) {
        for (int i = 0; i < n; ++i) inner = wrap(std::move(inner));
        return inner;
    };
    auto in_paragraph = [](VrtIrNode inline_node) { return root(elements(elem(para(nodes(std::move(inline_node)))))); };
    auto bold = [](VrtIrNode n) -> VrtIrNode { return node::Bold{child(std::move(n))}; };
    auto color = [](VrtIrNode n) -> VrtIrNode { return node::Color{"red", child(std::move(n))}; };
    auto box = [](VrtIrNode n) -> VrtIrNode { return node::Box{elements(elem(std::move(n)))}; };
    auto indentation = [](VrtIrNode n) -> VrtIrNode { return node::Indentation{2, elements(elem(std::move(n)))}; };
    // In the editor document marks and containers are flat lists, so nesting them deeper adds no
    // depth there while the stored tree grows. The limit therefore has to be checked on the
    // rebuilt tree. The lambdas refer to the helpers above, which live until the end of the test.
    const std::pair<const char*, std::function<VrtIrNode(int)>> forms[] = {
        {"bold marks", [&](int n) { return in_paragraph(chain(n, bold, text("x"))); }},
        {"colour marks", [&](int n) { return in_paragraph(chain(n, color, text("x"))); }},
        {"box marks", [&](int n) { return in_paragraph(chain(n, box, text("x"))); }},
        {"a kept ruby base under bold marks",
         [&](int n) {
             // The bold inside the base makes the ruby carry kept nodes, so their depth has to be
             // counted together with that of the marks around them.
             return in_paragraph(chain(n, bold, node::Ruby{nodes(bold(text("x"))), "r"}));
         }},
        {"boxes around a paragraph",
         [&](int n) { return root(elements(elem(chain(n, box, para(nodes(text("x"))))))); }},
        {"indentations around a heading",
         [&](int n) {
             return root(elements(elem(chain(n, indentation, node::Heading{1, nodes(text("x"))}))));
         }},
        {"indentations around nothing", [&](int n) { return root(elements(elem(chain(n, indentation, root({}))))); }},
        {"boxes around bold text", [&](int n) { return root(elements(elem(chain(n, box, bold(text("x")))))); }},
    };
    for (const auto& [name, make] : forms) {
        // The range reaches both sides of the limit. For bold marks the stored depth is 6 + n,
        // five levels down to the paragraph's list and one for the text: n = 120 gives 126 and is
        // stored, n = 121 gives 127 and is refused.
        for (int n = 30; n <= 130; ++n) {
            const VrtIrNode stored = make(n);
            const std::size_t depth = json_depth(stored.to_json_value());
            // Dumping and parsing again sends the document through text, as loading and saving
            // would.
            auto saved = normalize_content_to_vir_value(J(vir_to_tiptap(stored).dump()));
            if (depth <= MAX_CONTENT_DEPTH) {
                ASSERT_TRUE(saved) << name << " " << n << ": " << saved.error();
                // An equal depth shows that the way through the editor neither flattened the
                // nesting nor added to it.
                EXPECT_EQ(json_depth(*saved), depth) << name << " " << n;
            } else {
                ASSERT_FALSE(saved) << name << " " << n;
                // The message must name the depth of the full tree, not the level at which the
                // conversion might have stopped.
                EXPECT_EQ(saved.error(), too_deep_message(depth)) << name << " " << n;
            }
        }
    }
    EXPECT_EQ(too_deep_message(127), "Content is nested too deeply to be stored: 127 levels, at most 126 are allowed");
}

// The containers argument is inserted as raw JSON, brackets included, which also lets a test pass
// something that is not a list.
std::string paragraph_in(std::string_view id, std::string_view containers, std::string_view text) {
    return fmt::format(
        R"({{"type":"paragraph","attrs":{{"id":"{}","containers":{}}},"content":[{{"type":"text","text":"{}"}}]}})", id,
        containers, text);
}

TEST(TiptapToVirRebuilds, ContainersFromConsecutiveBlocks) {
    constexpr const char* BOX = "0190f0a2-3b4c-7d5e-8f60-0000000000b0";
    constexpr const char* INDENT = "0190f0a2-3b4c-7d5e-8f60-0000000000c0";
    const std::string box = fmt::format(R"({{"type":"box","id":"{}"}})", BOX);
    const std::string indent = fmt::format(R"({{"type":"indentation","id":"{}","chars":2}})", INDENT);
    // Blocks 1 to 3 begin with the same box, block 2 adds an indentation inside it, block 4 is in
    // no container and block 5 names the box again.
    auto saved = convert(
        fmt::format(R"({{"type":"doc","content":[{},{},{},{},{}]}})", paragraph_in(ID, "[" + box + "]", "1"),
                    paragraph_in(ID2, "[" + box + "," + indent + "]", "2"), paragraph_in(ID3, "[" + box + "]", "3"),
                    paragraph_in(ID4, "[]", "4"), paragraph_in(ID5, "[" + box + "]", "5")));
    const auto& top = elements_of(saved);
    ASSERT_EQ(top.size(), 3u);
    // The indentation opens and closes around block 2 without ending the box, so block 3 returns
    // to the same element list. Each container keeps the id from its descriptor.
    const Elements expected_box =
        elements(elem_with_id(ID, para(nodes(text("1")))),
                 elem_with_id(INDENT, node::Indentation{2, elements(elem_with_id(ID2, para(nodes(text("2")))))}),
                 elem_with_id(ID3, para(nodes(text("3")))));
    EXPECT_EQ(top[0], elem_with_id(BOX, node::Box{expected_box}));
    EXPECT_EQ(top[1], elem_with_id(ID4, para(nodes(text("4")))));
    // The same container again after another block is a second one.
    EXPECT_NE(top[2].attributes.id.to_string(), BOX);
    // The second box still gets its content; only the id is replaced, because the first box
    // already holds it.
    EXPECT_EQ(top[2].node, VrtIrNode(node::Box{elements(elem_with_id(ID5, para(nodes(text("5")))))}));
}

TEST(TiptapToVirRebuilds, ContainerDescriptorsFallBackOrAreDropped) {
    CapturedLog log;
    // Five descriptors, of which two are dropped and three survive with defaults: the unreadable
    // id "x" is replaced, chars 1.5 becomes 0, an absent align becomes an empty string and the
    // unknown feature becomes Body. The survivors nest in list order around the paragraph. The
    // second block's containers value is a string and is ignored.
    auto saved =
        convert(fmt::format(R"({{"type":"doc","content":[{},{}]}})",
                            paragraph_in(ID,
                                         R"([5,{"type":"bulletList"},{"type":"indentation","id":"x","chars":1.5},)"
                                         R"({"type":"alignment"},{"type":"block","feature":"Nope"}])",
                                         "a"),
                            paragraph_in(ID2, R"("not a list")", "b")));
    auto lines = log.lines();
    const auto& top = elements_of(saved);
    ASSERT_EQ(top.size(), 2u);
    const auto* indentation = top[0].node.as<node::Indentation>();
    ASSERT_TRUE(indentation);
    EXPECT_EQ(indentation->chars, 0);
    EXPECT_EQ(top[0].attributes.id.version(), 7);
    ASSERT_EQ(indentation->content.size(), 1u);
    const auto* alignment = indentation->content[0].node.as<node::Alignment>();
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->align, "");
    ASSERT_EQ(alignment->content.size(), 1u);
    EXPECT_EQ(alignment->content[0].node,
              VrtIrNode(node::Block{model::Feature::Body, elements(elem_with_id(ID, para(nodes(text("a")))))}));
    EXPECT_EQ(top[1], elem_with_id(ID2, para(nodes(text("b")))));
    // Only the two dropped descriptors are logged. Falling back to a default and ignoring a value
    // that is not a list leave no line.
    const std::vector<std::string> expected = {
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap container dropped: type=",
        "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported Tiptap container dropped: type=bulletList",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TiptapToVirRebuilds, EmptyContainerPlaceholder) {
    const std::string box = fmt::format(R"([{{"type":"box","id":"{}"}}])", ID);
    // The flag together with empty content means that the paragraph merely held the container's
    // place, so the box comes back without elements and ID2 is discarded.
    auto empty = convert(fmt::format(
        R"({{"type":"doc","content":[{{"type":"paragraph","attrs":{{"id":"{}","containers":{},"emptyContainer":true}},"content":[]}}]}})",
        ID2, box));
    EXPECT_EQ(empty, root(elements(elem_with_id(ID, node::Box{}))));
    // Once the writer types into it, it is a paragraph like any other.
    auto typed = convert(fmt::format(
        R"({{"type":"doc","content":[{{"type":"paragraph","attrs":{{"id":"{}","containers":{},"emptyContainer":true}},"content":[{{"type":"text","text":"新"}}]}}]}})",
        ID2, box));
    // The flag is still set, but the content decides: the paragraph is kept under its own id
    // inside the box.
    EXPECT_EQ(typed, root(elements(elem_with_id(ID, node::Box{elements(elem_with_id(ID2, para(nodes(text("新")))))}))));
}

TEST(TiptapToVirRebuilds, InlineElementIsItsOneInlineNode) {
    // The paragraph is replaced by its content when the flag is true and exactly one inline node
    // remains. Two texts cannot be one node, and the hardBreak is dropped and leaves none, so both
    // cases stay paragraphs.
    const std::pair<const char*, VrtIrNode> cases[] = {
        {R"({"type":"paragraph","attrs":{"inlineElement":true},"content":[{"type":"note","attrs":{"text":"注"}}]})",
         node::Note{"注"}},
        {R"({"type":"paragraph","attrs":{"inlineElement":true},"content":[{"type":"text","text":"x","marks":[{"type":"bold"}]}]})",
         node::Bold{child(text("x"))}},
        {R"({"type":"paragraph","attrs":{"inlineElement":true},"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
         para(nodes(text("a"), text("b")))},
        {R"({"type":"paragraph","attrs":{"inlineElement":false},"content":[{"type":"text","text":"a"}]})",
         para(nodes(text("a")))},
        {R"({"type":"paragraph","attrs":{"inlineElement":true},"content":[{"type":"hardBreak"}]})", para({})},
    };
    for (const auto& [block, expected] : cases) {
        CapturedLog log;
        EXPECT_EQ(only_block(block), expected) << block;
    }
}

TEST(TiptapToVirRebuilds, NotesAndKaeriten) {
    EXPECT_EQ(only_inline(R"({"type":"note","attrs":{"text":"［＃注］"}})"), VrtIrNode(node::Note{"［＃注］"}));
    EXPECT_EQ(only_inline(R"({"type":"note"})"), VrtIrNode(node::Note{""}));
    EXPECT_EQ(only_inline(R"({"type":"kaeriten","attrs":{"text":"レ"}})"), VrtIrNode(node::Kaeriten{"レ"}));
}

// Kept nodes are used while the text the editor shows for them is unchanged.
TEST(TiptapToVirRebuilds, KeptNodesWhileTheirTextIsUnchanged) {
    // The nested ruby counts with its base 京, not with its reading, so these nodes are shown as
    // 東京. That is the text the comparison below depends on.
    const std::string base =
        R"([{"type":"text","data":"東"},{"type":"ruby","data":{"base":[{"type":"text","data":"京"}],"text":"きょう"}}])";
    // Builds a run whose visible text and kept nodes are chosen separately, so that the two can be
    // made to disagree.
    auto ruby_text = [&](std::string_view shown, std::string_view kept) {
        return fmt::format(
            R"({{"type":"text","text":"{}","marks":[{{"type":"ruby","attrs":{{"ruby":"とうきょう","base":{}}}}}]}})",
            shown, kept);
    };
    EXPECT_EQ(only_inline(ruby_text("東京", base)),
              VrtIrNode(node::Ruby{nodes(text("東"), node::Ruby{nodes(text("京")), "きょう"}), "とうきょう"}));
    // 西京 differs from 東京, so the kept nodes no longer describe the text. The edited text wins as
    // one plain node, and the reading stays.
    EXPECT_EQ(only_inline(ruby_text("西京", base)), VrtIrNode(node::Ruby{nodes(text("西京")), "とうきょう"}));
    EXPECT_EQ(only_inline(fmt::format(R"({{"type":"warichu","attrs":{{"text":"東京","nodes":{}}}}})", base)),
              VrtIrNode(node::Warichu{nodes(text("東"), node::Ruby{nodes(text("京")), "きょう"})}));
    // Opened just here, so the comparison below covers the unreadable base alone.
    CapturedLog log;
    // The kept text node has no data and cannot be read. The run falls back to the text shown, so
    // the content survives a damaged attribute.
    EXPECT_EQ(only_inline(ruby_text("東京", R"([{"type":"text"}])")),
              VrtIrNode(node::Ruby{nodes(text("東京")), "とうきょう"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[tiptap_adapter][Warn] [tiptap_adapter] Unreadable kept nodes "
                                                    "dropped: missing field `data`"});
}

TEST(JsonDepth, CountsNestedArraysAndObjects) {
    EXPECT_EQ(json_depth(J("5")), 0u);
    EXPECT_EQ(json_depth(J("[]")), 1u);
    // The depth is that of the longest path, not the number of containers: object, array, object
    // and empty array make 4, and the shallower "c" adds nothing although there are five
    // containers in all.
    EXPECT_EQ(json_depth(J(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
}

}  // namespace
