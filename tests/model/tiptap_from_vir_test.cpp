/*
 * Checks the conversion from stored V-IR nodes to the editor's Tiptap JSON. Whole blocks go
 * through vir_to_tiptap and inline content through vir_inline_to_tiptap, and most results are
 * compared as dumped text, so key order, null attributes and left-out keys are all pinned. The
 * helpers put a bare node into a root element with the fixed id ID, because a generated id could
 * not be written into an expected string. What the editor has no node for is expected in extra
 * attributes such as storedLevel, base, nodes and containers, which the opposite conversion reads
 * back. Tests about dropped or shortened content hold a CapturedLog across the conversion and then
 * compare its lines.
 */
#include <gtest/gtest.h>

#include "captured_log.hpp"
#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "vrt_builders.hpp"

namespace {

using namespace vrt_test;
using namespace model::tiptap;
using model::Feature;

std::string doc_of(VrtIrNode node) { return vir_to_tiptap(node).dump(); }
// The node becomes the single element of a root under ID. Passed bare, it would get a generated id
// and the dump would differ from run to run.
std::string one_block(VrtIrNode node) { return doc_of(root(elements(elem_with_id(ID, std::move(node))))); }
// One node may give several inline entries or none, so the entries are gathered into an array and
// compared as one string. A page break, for example, gives "[]".
std::string inline_of(VrtIrNode node) {
    json::Value out = json::Value::array();
    for (auto& n : vir_inline_to_tiptap(node, {})) out.push_back(n);
    return out.dump();
}

TEST(VirToTiptap, BlocksKeepTheirIdsAndAttributes) {
    // This fragment opens the attrs object and leaves it open. A case closes it with "}" straight
    // away or first appends further attributes that begin with a comma.
    const std::string id = std::string(R"({"id":")") + ID + "\"";
    // The provider match is exact: "youtube" puts the value in src, while "YouTube" and "" are
    // shown as local with the value in assetId, and storedProvider keeps the original spelling for
    // the way back. A provider that is already "local" needs no storedProvider. An empty alt is
    // left out, heading level 255 passes unchanged, and a text standing directly in an element
    // gets a paragraph marked inlineElement, so that it can be told from a real paragraph.
    const std::pair<VrtIrNode, std::string> cases[] = {
        {para({}), R"({"type":"doc","content":[{"type":"paragraph","attrs":)" + id + R"(},"content":[]}]})"},
        {node::Heading{255, nodes(text("h"))}, R"({"type":"doc","content":[{"type":"heading","attrs":)" + id +
                                                   R"(,"level":255},"content":[{"type":"text","text":"h"}]}]})"},
        {node::PageBreak{}, R"({"type":"doc","content":[{"type":"page_break","attrs":)" + id + "}}]}"},
        {node::Rule{}, R"({"type":"doc","content":[{"type":"rule","attrs":)" + id + "}}]}"},
        {node::Image{"img-1", "alt text"},
         R"({"type":"doc","content":[{"type":"image","attrs":)" + id +
             R"(,"assetId":"img-1","width":"auto","height":null,"alt":"alt text"}}]})"},
        {node::Image{"img-1", ""}, R"({"type":"doc","content":[{"type":"image","attrs":)" + id +
                                       R"(,"assetId":"img-1","width":"auto","height":null}}]})"},
        {node::Video{"https://v", "youtube"},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":null,"src":"https://v","provider":"youtube","width":"100%","height":null}}]})"},
        {node::Video{"vid-1", "YouTube"},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":"vid-1","src":null,"provider":"local","width":"100%","height":null,)"
             R"("storedProvider":"YouTube"}}]})"},
        {node::Video{"vid-1", ""},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":"vid-1","src":null,"provider":"local","width":"100%","height":null,"storedProvider":""}}]})"},
        {node::Video{"vid-1", "local"},
         R"({"type":"doc","content":[{"type":"video","attrs":)" + id +
             R"(,"assetId":"vid-1","src":null,"provider":"local","width":"100%","height":null}}]})"},
        {text(""), R"({"type":"doc","content":[{"type":"paragraph","attrs":)" + id +
                       R"(,"inlineElement":true},"content":[{"type":"text","text":""}]}]})"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(one_block(node), expected);
}

// An empty root gives no blocks at all, unlike an empty container inside a root, which gets a
// placeholder paragraph.
TEST(VirToTiptap, EmptyRootGivesEmptyDoc) { EXPECT_EQ(doc_of(root({})), R"({"type":"doc","content":[]})"); }

TEST(VirToTiptap, InlineMarksGoOutermostFirst) {
    // Font sizes are shown within -3 to 3, and storedLevel is added when the shown level alone
    // would not restore the node: 5 is shown as 3 with storedLevel 5, and -3 needs nothing more.
    // Level 0 carries storedLevel 0 because a plain level 0 is read back as no wrapper. Empty
    // colours and families carry emptyWrapper for the same reason, while an empty emphasis value
    // is read back as it is. A box gives one run per element, its mark holding that element's id.
    // A gaiji under bold comes out without marks.
    const std::pair<VrtIrNode, std::string> cases[] = {
        {node::Bold{child(node::Italic{child(text("x"))})},
         R"([{"type":"text","text":"x","marks":[{"type":"bold"},{"type":"italic"}]}])"},
        {node::Bold{child(node::Ruby{nodes(text("漢字")), "かんじ"})},
         R"([{"type":"text","text":"漢字","marks":[{"type":"bold"},{"type":"ruby","attrs":{"ruby":"かんじ"}}]}])"},
        {node::Color{"", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"color","attrs":{"color":"","emptyWrapper":true}}]}])"},
        {node::Color{"#f00", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"color","attrs":{"color":"#f00"}}]}])"},
        {node::BackgroundColor{"red", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"background_color","attrs":{"color":"red"}}]}])"},
        {node::Emphasis{"", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"emphasis","attrs":{"value":""}}]}])"},
        {node::SideLine{"solid", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"side_line","attrs":{"style":"solid"}}]}])"},
        {node::BackgroundColor{"", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"background_color","attrs":{"color":"","emptyWrapper":true}}]}])"},
        {node::FontSize{0, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":0,"storedLevel":0}}]}])"},
        {node::FontSize{-3, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":-3}}]}])"},
        {node::FontSize{5, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":3,"storedLevel":5}}]}])"},
        {node::FontSize{-7, child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_size","attrs":{"level":-3,"storedLevel":-7}}]}])"},
        {node::FontFamily{"", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_family","attrs":{"family":"","emptyWrapper":true}}]}])"},
        {node::FontFamily{"serif", child(text("x"))},
         R"([{"type":"text","text":"x","marks":[{"type":"font_family","attrs":{"family":"serif"}}]}])"},
        {node::Underline{child(node::Box{elements(elem_with_id(ID3, text("a")), elem_with_id(ID2, text("b")))})},
         std::string(R"([{"type":"text","text":"a","marks":[{"type":"underline"},{"type":"box","attrs":{"id":")") +
             ID3 + R"("}}]},{"type":"text","text":"b","marks":[{"type":"underline"},{"type":"box","attrs":{"id":")" +
             ID2 + R"("}}]}])"},
        {node::Bold{child(node::Gaiji{"※土"})}, R"([{"type":"gaiji","attrs":{"name":"※土"}}])"},
        // A gaiji whose code names a character carries it for the editor to draw.
        {node::Gaiji{"「木＋越」、第3水準1-86-11"},
         R"([{"type":"gaiji","attrs":{"name":"「木＋越」、第3水準1-86-11","character":"樾"}}])"},
        {node::Gaiji{"「人＋丿」、第4水準2-1-1"},
         R"([{"type":"gaiji","attrs":{"name":"「人＋丿」、第4水準2-1-1","character":"𠂉"}}])"},
        {node::Gaiji{"「口＋亡」、U+5301、12-3"},
         R"([{"type":"gaiji","attrs":{"name":"「口＋亡」、U+5301、12-3","character":"匁"}}])"},
        {node::Warichu{nodes(text("割注"))}, R"([{"type":"warichu","attrs":{"text":"割注","brackets":"（）"}}])"},
        {node::Image{"a", "b"}, R"([{"type":"image","attrs":{"assetId":"a","width":"auto","height":null,"alt":"b"}}])"},
        {node::PageBreak{}, "[]"},
        {node::Video{"v", "youtube"}, "[]"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(inline_of(node), expected);
}

TEST(VirToTiptap, AdjacentTextsStaySeparate) {
    // Two equal neighbours with equal marks would look the same if merged into "aa", but the
    // stored paragraph has two text nodes and reading back has to give two again.
    EXPECT_EQ(inline_of(para(nodes(text("a"), text("a")))),
              R"([{"type":"text","text":"a"},{"type":"text","text":"a"}])");
}

// What the editor has no node for travels in attributes it keeps.
TEST(VirToTiptapKeeps, RubyAndWarichuShowTheirWholeTextAndCarryTheirNodes) {
    // The shown text is the plain text of the base, 漢 plus 字, under a single ruby mark. The bold
    // inside the base cannot be a mark on part of that run, so the original nodes travel in the
    // mark's base attribute.
    EXPECT_EQ(inline_of(node::Ruby{nodes(node::Bold{child(text("漢"))}, text("字")), "かんじ"}),
              R"([{"type":"text","text":"漢字","marks":[{"type":"ruby","attrs":{"ruby":"かんじ","base":)"
              R"([{"type":"bold","data":{"type":"text","data":"漢"}},{"type":"text","data":"字"}]}}]}])");
    // 米 names no character code, so the gaiji is shown in its written form ※［＃米］ after 割. The
    // nodes attribute still holds the bare name 米, which is what the stored node contains.
    EXPECT_EQ(inline_of(node::Warichu{nodes(node::Italic{child(text("割"))}, node::Gaiji{"米"})}),
              R"([{"type":"warichu","attrs":{"text":"割※［＃米］","brackets":"（）","nodes":)"
              R"([{"type":"italic","data":{"type":"text","data":"割"}},{"type":"gaiji","data":"米"}]}}])");
    // A gaiji shows as the character its code names, else as it is written, not as its bare
    // description; the ruby stands over what is shown.
    EXPECT_EQ(inline_of(node::Ruby{nodes(text("漢"), node::Gaiji{"「口＋亞」、第3水準1-15-8"}, text("字")), "かんじ"}),
              R"([{"type":"text","text":"漢啞字","marks":[{"type":"ruby","attrs":)"
              R"({"ruby":"かんじ","base":[{"type":"text","data":"漢"},)"
              R"({"type":"gaiji","data":"「口＋亞」、第3水準1-15-8"},{"type":"text","data":"字"}]}}]}])");
    // Without a code in the description the whole written form stands in the run, and the ruby
    // covers it together with 字.
    EXPECT_EQ(
        inline_of(node::Ruby{nodes(node::Gaiji{"「言＋墟のつくり」"}, text("字")), "うそ"}),
        R"([{"type":"text","text":"※［＃「言＋墟のつくり」］字","marks":[{"type":"ruby","attrs":)"
        R"({"ruby":"うそ","base":[{"type":"gaiji","data":"「言＋墟のつくり」"},{"type":"text","data":"字"}]}}]}])");
    // U+5301 resolves to 匁, so the shown text is 割匁, while nodes keeps the code as it was written.
    EXPECT_EQ(inline_of(node::Warichu{nodes(text("割"), node::Gaiji{"U+5301"})}),
              R"([{"type":"warichu","attrs":{"text":"割匁","brackets":"（）","nodes":)"
              R"([{"type":"text","data":"割"},{"type":"gaiji","data":"U+5301"}]}}])");
    // Texts the editor shows as one are kept apart.
    EXPECT_EQ(inline_of(node::Ruby{nodes(text("漢"), text("字")), "かんじ"}),
              R"([{"type":"text","text":"漢字","marks":[{"type":"ruby","attrs":{"ruby":"かんじ","base":)"
              R"([{"type":"text","data":"漢"},{"type":"text","data":"字"}]}}]}])");
    // Both texts are plain, yet nodes is written because the one string 割注 would be read back as a
    // single text node.
    EXPECT_EQ(inline_of(node::Warichu{nodes(text("割"), text("注"))}),
              R"([{"type":"warichu","attrs":{"text":"割注","brackets":"（）","nodes":)"
              R"([{"type":"text","data":"割"},{"type":"text","data":"注"}]}}])");
    // One plain text needs nothing more.
    EXPECT_EQ(inline_of(node::Warichu{nodes(text("割注"))}),
              R"([{"type":"warichu","attrs":{"text":"割注","brackets":"（）"}}])");
}

TEST(VirToTiptapKeeps, NotesAndKaeritenAreInlineNodes) {
    // Notes and kaeriten become entries of their own between the text runs. The bold around the
    // kaeriten is gone from the output, as it is for a gaiji.
    EXPECT_EQ(inline_of(para(nodes(text("a"), node::Note{"注記"}, node::Bold{child(node::Kaeriten{"レ"})}))),
              R"([{"type":"text","text":"a"},{"type":"note","attrs":{"text":"注記"}},)"
              R"({"type":"kaeriten","attrs":{"text":"レ"}}])");
}

TEST(VirToTiptapKeeps, NestedSequencesInRunningTextShowTheirText) {
    // In running text a paragraph or heading adds nothing but its content: the heading and its
    // level leave no trace, and the surrounding bold still reaches the text.
    EXPECT_EQ(inline_of(node::Bold{child(para(nodes(node::Heading{1, nodes(text("h"))})))}),
              R"([{"type":"text","text":"h","marks":[{"type":"bold"}]}])");
    // The box element's id goes into the mark, and the paragraph between the box and its text
    // disappears.
    EXPECT_EQ(inline_of(node::Box{elements(elem_with_id(ID3, para(nodes(text("p")))))}),
              std::string(R"([{"type":"text","text":"p","marks":[{"type":"box","attrs":{"id":")") + ID3 + R"("}}]}])");
}

// Kept nodes that would make the editor document too deep for the save
// command's reader are shown as their text only.
TEST(VirToTiptapKeeps, NodesTooDeepForTheEditorAreShownAsText) {
    // Each bold adds one level to the kept base. In the editor document the base array sits at
    // level 9, so 117 bolds reach level 126 and the text object inside them level 127.
    auto base_of_depth = [](int bolds) {
        VrtIrNode inner = text("深");
        for (int i = 0; i < bolds; ++i) inner = node::Bold{child(std::move(inner))};
        return root(elements(elem_with_id(ID, node::Ruby{nodes(std::move(inner)), "ふかい"})));
    };
    auto fits = vir_to_tiptap(base_of_depth(117));
    // 117 bolds are the deepest base still written out, giving a document of exactly 127 levels.
    // One more would make 128.
    EXPECT_TRUE(fits["content"][0]["content"][0]["marks"][0]["attrs"].contains("base"));
    EXPECT_EQ(json_depth(fits), 127u);
    // The stored form of the next base is within its own limit: six levels down to the base array,
    // 118 bolds and the text make 125. What fails to fit is the editor document, not the stored
    // node.
    EXPECT_LE(json_depth(base_of_depth(118).to_json_value()), MAX_CONTENT_DEPTH);
    CapturedLog log;
    auto shown = vir_to_tiptap(base_of_depth(118));
    auto lines = log.lines();
    // The ruby and its reading stay and only the base attribute is left out, so the text and its
    // annotation remain visible.
    EXPECT_EQ(shown["content"][0]["content"][0].dump(),
              R"({"type":"text","text":"深","marks":[{"type":"ruby","attrs":{"ruby":"ふかい"}}]})");
    EXPECT_EQ(lines, std::vector<std::string>{"[tiptap_adapter][Warn] [tiptap_adapter] Nested annotations shown as "
                                              "plain text: too deep for the editor"});
}

TEST(VirToTiptapKeeps, ContainerChildrenCarryTheirContainers) {
    struct Case {
        VrtIrNode container;
        const char* descriptor;
    };
    // The children are built anew for each case, since every container owns its elements.
    auto inner = [] {
        return elements(elem_with_id(ID, para(nodes(text("one")))),
                        elem_with_id(ID2, node::Heading{2, nodes(text("two"))}));
    };
    const std::string id = std::string(R"("id":")") + ID3 + "\"";
    // A descriptor is put together from three parts: this opening, the shared id and the entry of
    // fields at the same index. For the indentation that gives
    // {"type":"indentation","id":ID3,"chars":-2}. A root nested inside the document root counts as
    // a container too. Keep both arrays in the same order.
    Case cases[] = {
        {node::Box{inner()}, R"({"type":"box",)"},
        {node::Indentation{-2, inner()}, R"({"type":"indentation",)"},
        {node::Alignment{"right", inner()}, R"({"type":"alignment",)"},
        {node::Block{Feature::Warichu, inner()}, R"({"type":"block",)"},
        {node::Table{inner()}, R"({"type":"table",)"},
        {root(inner()), R"({"type":"root",)"},
    };
    const char* fields[] = {"}", R"(,"chars":-2})", R"(,"align":"right"})", R"(,"feature":"Warichu"})", "}", "}"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new capture for each case ties a stray warning to the container that caused it.
        CapturedLog log;
        auto doc = vir_to_tiptap(root(elements(elem_with_id(ID3, std::move(cases[i].container)))));
        auto lines = log.lines();
        const std::string containers = std::string("[") + cases[i].descriptor + id + fields[i] + "]";
        ASSERT_EQ(doc["content"].size(), 2u);
        EXPECT_EQ(doc["content"][0].dump(), std::string(R"({"type":"paragraph","attrs":{"id":")") + ID +
                                                R"(","containers":)" + containers +
                                                R"(},"content":[{"type":"text","text":"one"}]})");
        // Containers come after the block's own attributes, here after level, and both children
        // repeat the same list.
        EXPECT_EQ(doc["content"][1]["attrs"].dump(),
                  std::string(R"({"id":")") + ID2 + R"(","level":2,"containers":)" + containers + "}");
        EXPECT_TRUE(lines.empty());
    }
}

TEST(VirToTiptapKeeps, NestedContainersListOutermostFirst) {
    // The text is two containers deep and the rule beside it is in none, which shows that the list
    // is taken from a block's own ancestors and does not run on into its next sibling.
    auto doc = vir_to_tiptap(root(elements(
        elem_with_id(
            ID3, node::Indentation{1, elements(elem_with_id(
                                          ID2, node::Alignment{"center", elements(elem_with_id(ID, text("deep")))}))}),
        elem_with_id(ID4, node::Rule{}))));
    ASSERT_EQ(doc["content"].size(), 2u);
    EXPECT_EQ(doc["content"][0]["attrs"].dump(),
              std::string(R"({"id":")") + ID + R"(","inlineElement":true,"containers":[{"type":"indentation","id":")" +
                  ID3 + R"(","chars":1},{"type":"alignment","id":")" + ID2 + R"(","align":"center"}]})");
    // A block outside any container has no containers key, not an empty list.
    EXPECT_EQ(doc["content"][1].dump(), std::string(R"({"type":"rule","attrs":{"id":")") + ID4 + "\"}}");
}

TEST(VirToTiptapKeeps, EmptyContainerKeepsItsPlaceWithAnEmptyParagraph) {
    auto doc = vir_to_tiptap(root(elements(elem_with_id(ID, node::Box{}))));
    ASSERT_EQ(doc["content"].size(), 1u);
    // This is a reference into doc, so erasing the id below also changes the block that is dumped
    // afterwards.
    auto& attrs = doc["content"][0]["attrs"];
    // The placeholder gets a newly generated version 7 id. The box's own id stands in the
    // descriptor and must not be used for both.
    EXPECT_EQ(util::parse_uuid(attrs["id"].get<std::string>())->version(), 7);
    attrs.erase("id");
    EXPECT_EQ(doc["content"][0].dump(),
              std::string(R"({"type":"paragraph","attrs":{"containers":[{"type":"box","id":")") + ID +
                  R"("}],"emptyContainer":true},"content":[]})");
}

TEST(VirToTiptap, ElementWithoutEditorContentIsDroppedWithAWarning) {
    CapturedLog log;
    // The first element yields no inline entries and is dropped. The box holds an empty paragraph,
    // which is still a block, so it is written without a warning and comes before the rule.
    auto doc = vir_to_tiptap(root(elements(elem(node::Bold{child(node::PageBreak{})}),
                                           elem(node::Box{elements(elem(para({})))}), elem_with_id(ID, node::Rule{}))));
    auto lines = log.lines();
    ASSERT_EQ(doc["content"].size(), 2u);
    EXPECT_EQ(doc["content"][1]["attrs"]["id"], ID);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[tiptap_adapter][Warn] [tiptap_adapter] Unsupported V-IR block dropped on serialize: "
              "Discriminant(4)");
}

TEST(VirToTiptap, BareNodeBecomesOneBlockWithAFreshId) {
    auto doc = vir_to_tiptap(text("x"));
    ASSERT_EQ(doc["content"].size(), 1u);
    // The id is generated on each call, so the test checks that it parses and has version 7
    // instead of comparing it with a fixed string.
    auto id = util::parse_uuid(doc["content"][0]["attrs"]["id"].get<std::string>());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->version(), 7);
    auto note = vir_to_tiptap(node::Note{"n"});
    EXPECT_EQ(note["content"][0]["content"][0].dump(), R"({"type":"note","attrs":{"text":"n"}})");
}

TEST(VirToTiptap, ExtraIsNotWritten) {
    VrtIrElement element = elem_with_id(ID, para(nodes(text("s"))));
    // The extra map belongs to the stored element and has no place in the editor document.
    // Searching the whole dump finds the key at whatever level it might turn up.
    element.attributes.extra["secret-extra"] = "x";
    const std::string out = vir_to_tiptap(root(elements(element))).dump();
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

}  // namespace
