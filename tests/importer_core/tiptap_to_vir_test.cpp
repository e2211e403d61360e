/*
 * Pins down how Tiptap JSON becomes a V-IR tree, and how stored content is normalised back to
 * JSON. The helpers wrap a block or inline snippet in a minimal doc, convert it and hand back the
 * single resulting node, so a test can compare it with a tree from the shared builders. Tests that
 * expect dropped input also capture the log and compare whole lines. The last tests cover the
 * normaliser, which accepts a V-IR root as well as a Tiptap doc and limits nesting depth.
 */
#include <gtest/gtest.h>

#include "captured_log.hpp"
#include "importer/core/tiptap.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using namespace importer::core::tiptap;

// The lower-case hyphenated spelling, which is what ids are expected to print as whatever form
// they were read from.
constexpr const char* kId = "0190f0a2-3b4c-7d5e-8f60-718293a4b5c6";

// A failed conversion is recorded without ending the test, and an empty node is returned in place
// of the missing result. The error text is read only when the expectation fails.
VrtIrNode convert(std::string_view json) {
    auto node = tiptap_to_vir(J(json));
    EXPECT_TRUE(node) << json << ": " << node.error();
    return node ? *node : VrtIrNode();
}

// The node must be a root, because the pointer is dereferenced unchecked. The reference points
// into the node, so callers keep the node in a local variable.
const Elements& elements_of(const VrtIrNode& node) { return node.as<node::Root>()->elements; }

// The node of the only element of a one-block doc.
VrtIrNode only_block(std::string_view block) {
    // The block text is spliced in as raw JSON, so it must be one complete value. A dropped block
    // leaves no elements, which fails the size check and yields an empty node rather than an
    // out-of-range read.
    auto root = convert(std::string(R"({"type":"doc","content":[)") + std::string(block) + "]}");
    EXPECT_EQ(elements_of(root).size(), 1u) << block;
    return elements_of(root).empty() ? VrtIrNode() : elements_of(root)[0].node;
}

// Goes through only_block with a paragraph around the entry, so the block path has to work before
// an inline result means anything.
VrtIrNode only_inline(std::string_view entry) {
    auto block = only_block(std::string(R"({"type":"paragraph","content":[)") + std::string(entry) + "]}");
    const auto& nodes = block.as<node::Paragraph>()->nodes;
    EXPECT_EQ(nodes.size(), 1u) << entry;
    return nodes.empty() ? VrtIrNode() : nodes[0];
}

TEST(TiptapToVir, TopLevelShapes) {
    // Null, a doc without content and a doc whose content is not an array are all accepted as an
    // empty root.
    EXPECT_EQ(convert("null"), root({}));
    EXPECT_EQ(convert(R"({"type":"doc"})"), root({}));
    EXPECT_EQ(convert(R"({"type":"doc","content":{}})"), root({}));
    // An array or an object without a type is reported with nothing after "type=". An input typed
    // "root" is handed to the V-IR reader instead, whose own error follows the prefix.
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
    // Both paragraph types give the same node, so the distinction is not kept in V-IR.
    EXPECT_EQ(only_block(R"({"type":"cjkParagraph","content":[{"type":"text","text":"x"}]})"), para(nodes(text("x"))));
    EXPECT_EQ(only_block(R"({"type":"page_break"})"), VrtIrNode(node::PageBreak{}));
    EXPECT_EQ(only_block(R"({"type":"rule"})"), VrtIrNode(node::Rule{}));
    EXPECT_EQ(only_block(R"({"type":"image"})"), VrtIrNode(node::Image{"", ""}));
    // The asset id becomes the image source, while the alt text "x" is not carried over.
    EXPECT_EQ(only_block(R"({"type":"image","attrs":{"assetId":"a1","alt":"x"}})"), VrtIrNode(node::Image{"a1", ""}));
}

TEST(TiptapToVir, HeadingLevels) {
    // A level that is missing, negative, fractional or a string falls back to 1. Non-negative
    // integers are kept, even 0 and 7, up to a ceiling of 255.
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
    // Upper case, braces, the urn prefix and missing hyphens are all accepted, and each spelling
    // must print as kId.
    for (const char* id : {"0190F0A2-3B4C-7D5E-8F60-718293A4B5C6", "{0190f0a2-3b4c-7d5e-8f60-718293a4b5c6}",
                           "urn:uuid:0190f0a2-3b4c-7d5e-8f60-718293a4b5c6", "0190f0a23b4c7d5e8f60718293a4b5c6"}) {
        auto root =
            convert(std::string(R"({"type":"doc","content":[{"type":"rule","attrs":{"id":")") + id + R"("}}]})");
        ASSERT_EQ(elements_of(root).size(), 1u);
        EXPECT_EQ(elements_of(root)[0].attributes.id.to_string(), kId) << id;
    }
    // An unusable id does not lose the block or fail the conversion: the element gets a generated
    // version 7 id, and the bad value is not saved in extra.
    for (const char* attrs : {R"({"id":"not-a-uuid"})", R"({"id":5})", "null"}) {
        auto root = convert(std::string(R"({"type":"doc","content":[{"type":"rule","attrs":)") + attrs + "}]}");
        ASSERT_EQ(elements_of(root).size(), 1u);
        EXPECT_EQ(elements_of(root)[0].attributes.id.version(), 7) << attrs;
        EXPECT_TRUE(elements_of(root)[0].attributes.extra.empty());
    }
}

TEST(TiptapToVir, UnsupportedEntriesAreDroppedAndLogged) {
    // The capture is created before the conversion so that it is in place when the warnings are
    // emitted.
    CapturedLog log;
    // A nested doc is no valid block, and the number 5 has no type to report. Inside the
    // paragraph, video is refused although it is a known block, and the entry with text but no
    // type is not taken for a text node.
    auto root = convert(R"({"type":"doc","content":[
      {"type":"doc"},
      {"type":"bulletList"},
      5,
      {"type":"paragraph","content":[{"type":"hardBreak"},{"type":"video"},{"text":"x"},{"type":"text","text":"ok"}]}]})");
    auto lines = log.lines();
    ASSERT_EQ(elements_of(root).size(), 1u);
    EXPECT_EQ(elements_of(root)[0].node, para(nodes(text("ok"))));
    // Lines come in document order, the three blocks before the entries of the paragraph that
    // follows them. Blocks and inline entries differ in wording and in context.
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
    struct Case {
        const char* block;
        // Empty when the block must be dropped; log then holds the one line expected. When a video
        // is expected, log is null and must not be turned into a string.
        std::optional<node::Video> video;
        const char* log;
    };
    // A missing attrs key is a warning, but attrs set to null counts as present and fails later
    // for want of an asset id. The provider is matched exactly: "youtube" takes src and ignores
    // assetId, while "Youtube" is treated as local and takes assetId.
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
    };
    for (const auto& c : cases) {
        // A new capture per case keeps lines of earlier cases out of the comparison.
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
    // The brackets attribute is not carried over; the text attribute becomes a single text child.
    EXPECT_EQ(only_inline(R"({"type":"warichu","attrs":{"text":"割注","brackets":"[]"}})"),
              VrtIrNode(node::Warichu{nodes(text("割注"))}));
    // Without attrs the child list still holds one empty text node, not zero nodes.
    EXPECT_EQ(only_inline(R"({"type":"warichu"})"), VrtIrNode(node::Warichu{nodes(text(""))}));
    EXPECT_EQ(only_inline(R"({"type":"gaiji","attrs":{"name":"※"}})"), VrtIrNode(node::Gaiji{"※"}));
    EXPECT_EQ(only_inline(R"({"type":"image","attrs":{"assetId":"a"}})"), VrtIrNode(node::Image{"a", ""}));
    EXPECT_EQ(only_inline(R"({"type":"text"})"), text(""));
}

TEST(TiptapToVir, MarksWrapFirstInnermost) {
    // Marks are applied in list order, so bold then italic gives italic around bold around the
    // text. Ruby is the exception: it sits directly on the text even when listed after bold, and
    // the second ruby is ignored. Font sizes are clamped to -3 to 3, and a size of 0 or 1.0 adds
    // no wrapper. An empty color or a missing family adds none either, whereas emphasis keeps an
    // empty string and uses its default dot only for a missing or non-string value.
    const std::pair<const char*, VrtIrNode> cases[] = {
        {R"([{"type":"bold"},{"type":"italic"}])", node::Italic{child(node::Bold{child(text("x"))})}},
        {R"([{"type":"bold"},{"type":"ruby","attrs":{"ruby":"r"}},{"type":"ruby","attrs":{"ruby":"s"}}])",
         node::Bold{child(node::Ruby{nodes(text("x")), "r"})}},
        {R"([{"type":"ruby"}])", node::Ruby{nodes(text("x")), ""}},
        {R"([{"type":"font_size","attrs":{"level":9}}])", node::FontSize{3, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":-300}}])", node::FontSize{-3, child(text("x"))}},
        // Bounded on the full value: 256 is large, not 0.
        {R"([{"type":"font_size","attrs":{"level":256}}])", node::FontSize{3, child(text("x"))}},
        {R"([{"type":"font_size","attrs":{"level":0}}])", text("x")},
        {R"([{"type":"font_size","attrs":{"level":1.0}}])", text("x")},
        {R"([{"type":"emphasis"}])", node::Emphasis{"・", child(text("x"))}},
        {R"([{"type":"emphasis","attrs":{"value":""}}])", node::Emphasis{"", child(text("x"))}},
        {R"([{"type":"emphasis","attrs":{"value":3}}])", node::Emphasis{"・", child(text("x"))}},
        {R"([{"type":"side_line","attrs":{"style":"wavy"}}])", node::SideLine{"line", child(text("x"))}},
        {R"([{"type":"color","attrs":{"color":""}},{"type":"background_color","attrs":{"color":"red"}}])",
         node::BackgroundColor{"red", child(text("x"))}},
        {R"([{"type":"color","attrs":{"color":"#123"}}])", node::Color{"#123", child(text("x"))}},
        {R"([{"type":"font_family"},{"type":"font_family","attrs":{"family":"sans"}}])",
         node::FontFamily{"sans", child(text("x"))}},
        {R"([{"type":"underline"}])", node::Underline{child(text("x"))}},
    };
    for (const auto& [marks, expected] : cases) {
        EXPECT_EQ(only_inline(std::string(R"({"type":"text","text":"x","marks":)") + marks + "}"), expected) << marks;
    }
}

TEST(TiptapToVir, BoxMarkWrapsIntoAFreshElement) {
    // Box comes first in the list, so it must end up inside bold.
    auto node = only_inline(R"({"type":"text","text":"x","marks":[{"type":"box"},{"type":"bold"}]})");
    const auto* bold = node.as<node::Bold>();
    ASSERT_TRUE(bold);
    const auto* box = bold->content->as<node::Box>();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->elements.size(), 1u);
    EXPECT_EQ(box->elements[0].node, text("x"));
    // A box holds elements rather than bare nodes, so the wrapped text needs an id of its own, and
    // the mark supplies none.
    EXPECT_EQ(box->elements[0].attributes.id.version(), 7);
}

TEST(TiptapToVir, UnknownMarkIsLoggedAndTheOthersApply) {
    CapturedLog log;
    // The 7 is no object, so it is logged with an empty type. Neither bad mark stops the bold
    // after them from being applied.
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
    // Written exactly as the writer prints it, keys in order and no spaces, so the output can be
    // compared as text.
    const std::string stored =
        std::string(R"({"type":"root","data":[{"attributes":{"id":")") + kId +
        R"(","extra":{"k":"v"}},"node":{"type":"paragraph","data":[{"type":"text","data":"x"}]}}]})";
    auto out = normalize_content_to_vir_value(J(stored));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->dump(), stored);
    // The same content in another accepted layout: data before type, the element as an array of
    // attributes and node, and the text node as a name and value pair. It must come out in the
    // first layout.
    auto data_first = normalize_content_to_vir_value(
        J(std::string(R"({"data":[[{"id":")") + kId +
          R"(","extra":{"k":"v"}},{"data":[["text","x"]],"type":"paragraph"}]],"type":"root"})"));
    ASSERT_TRUE(data_first) << data_first.error();
    EXPECT_EQ(data_first->dump(), stored);
}

TEST(NormalizeContent, Failures) {
    // Root errors carry a different prefix here than from tiptap_to_vir. An empty id in a V-IR
    // root is an error, unlike a bad id on a Tiptap block, which is replaced.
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

// Builds a doc whose single text carries count bold marks; as each mark adds a wrapper, count sets
// the nesting depth directly.
std::string text_with_marks(int count) {
    std::string marks;
    for (int i = 0; i < count; ++i) marks += std::string(i ? "," : "") + R"({"type":"bold"})";
    return std::string(
               R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x","marks":[)") +
           marks + "]}]}]}";
}

// A node file that would nest too deeply for the reader is refused up front.
TEST(NormalizeContent, ContentTooDeepToStoreIsRefused) {
    // root{1} data[2] element{3} node{4} paragraph data[5], then one level per
    // bold wrapper and one for the text node.
    auto fits = normalize_content_to_vir_value(J(text_with_marks(120)));
    ASSERT_TRUE(fits) << fits.error();
    // Five levels down to the paragraph's data, 120 for the wrappers and one for the text node
    // make 126, the deepest allowed. One more mark gives 127.
    EXPECT_EQ(json_depth(*fits), 126u);
    auto too_deep = normalize_content_to_vir_value(J(text_with_marks(121)));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), "Content is nested too deeply to be stored: 127 levels, at most 126 are allowed");
}

TEST(JsonDepth, CountsNestedArraysAndObjects) {
    // A scalar adds no level, while an empty container counts as one.
    EXPECT_EQ(json_depth(J("5")), 0u);
    EXPECT_EQ(json_depth(J("[]")), 1u);
    // The longest path is outer object, array a, inner object, array b, which makes 4; the branch
    // through c reaches only 2.
    EXPECT_EQ(json_depth(J(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
}

}  // namespace
