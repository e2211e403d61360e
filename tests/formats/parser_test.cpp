#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "block_structures.hpp"
#include "corpus_support.hpp"
#include "document_shape.hpp"
#include "importer/formats/aozora/parser.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "support/corpus.hpp"

namespace {

using namespace importer::formats::aozora::parser;
using namespace model::vrt_ir;

std::string parsed(std::string_view text, bool strict = false) {
    auto root = parse_node(text, strict);
    if (!root) return "error: " + root.error();
    return shape::of(root->node);
}

struct Case {
    std::string_view text;
    std::string_view shape;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.text), c.shape) << c.text;
        // Nothing here is suspicious markup: the strict parse agrees.
        EXPECT_EQ(parsed(c.text, true), c.shape) << c.text;
    }
}

TEST(ParseNode, LinesAndInlineNotations) {
    expect_cases({
        {"", ""},
        {"本文", R"(P("本文"))"},
        {"\n", "P()"},
        {"一\r\n二", R"(P("一"), P("二"))"},
        {"｜東京《とうきょう》", R"(P(ruby("東京"|とうきょう)))"},
        {"本文［＃未知］", R"(P("本文", note(未知)))"},
        {"一［＃（レ）］二※［＃「口＋世」、第3水準1-15-8］",
         R"(P("一", kaeriten(レ), "二", gaiji(「口＋世」、第3水準1-15-8)))"},
        {"［＃挿絵（fig01.png）入る］", "P(image(fig01.png|挿絵))"},
        {"前［＃改ページ］後", R"(page_break, P("前", "後"))"},
        {"［＃区切り線］", "rule"},
        {"［＃区切り線］本文［＃注］", R"(rule, P("本文", note(注)))"},
        // A gaiji in a ruby base is a gaiji there too; "※［＃］" names none.
        {"※［＃「言＋墟のつくり」、第4水準2-88-74］《うそ》",
         R"(P(ruby(gaiji(「言＋墟のつくり」、第4水準2-88-74)|うそ)))"},
        {"｜大※［＃米］※［＃麦］話《よみ》", R"(P(ruby("大", gaiji(米), gaiji(麦), "話"|よみ)))"},
        {"｜※［＃］字《よみ》", R"(P(ruby("※［＃］字"|よみ)))"},
    });
}

// A gaiji annotation that names one of the notation's own characters (by its JIS row and cell or
// its code point, whatever its description) is that character, part of the text around it, in
// running text, ruby bases and readings; any other code is a gaiji.
TEST(ParseNode, TheNotationsOwnCharactersReadAsText) {
    expect_cases({
        {"※［＃始め二重山括弧、1-1-52］花※［＃終わり二重山括弧、1-1-53］", R"(P("《花》"))"},
        {"前※［＃縦線、1-1-35］後※［＃米印、1-2-8］", R"(P("前｜後※"))"},
        {"a※［＃半角縦線、U+007C］b※［＃罫線縦、1-8-2］c", R"(P("a|b│c"))"},
        {"※［＃始め角括弧、1-1-46］＃注※［＃終わり角括弧、1-1-47］", R"(P("［＃注］"))"},
        {"※［＃始めきっこう（亀甲）括弧、1-1-44］※［＃井げた、1-1-84］※［＃終わりきっこう（亀甲）括弧、1-1-45］",
         R"(P("〔＃〕"))"},
        {"※［＃二重山括弧、1-1-52、12-3］", R"(P("《"))"},
        {"※［＃「土へん＋竒」、第3水準1-1-52］", R"(P(gaiji(「土へん＋竒」、第3水準1-1-52)))"},
        {"｜※［＃縦線、1-1-35］漢※［＃始め二重山括弧、1-1-52］《か※［＃終わり二重山括弧、1-1-53］ん》",
         R"(P(ruby("｜漢《"|か》ん)))"},
        {"｜※［＃米］字※［＃米印、1-2-8］《よみ》", R"(P(ruby(gaiji(米), "字※"|よみ)))"},
    });
}

TEST(ParseNode, HeadingsAddTheirTitleOnlyWhenTheLineLacksIt) {
    expect_cases({
        {"第一章［＃「第一章」は大見出し］", R"(H1("第一章"), P("第一章"))"},
        {"［＃「第一章」は大見出し］", R"(H1("第一章"), P("第一章"))"},
        {"［＃「第一章」は大見出し］第一章", R"(H1("第一章"), P("第一章"))"},
        {"前［＃「序」は小見出し］後", R"(H3("前序後"), P("前", "序", "後"))"},
        // Text and ruby bases are read together, in order.
        {"第｜一《いち》章［＃「第一章」は中見出し］", R"(H2("第一章"), P("第", ruby("一"|いち), "章"))"},
        {"｜第一章《だいいっしょう》［＃「第一章」は大見出し］", R"(H1("第一章"), P(ruby("第一章"|だいいっしょう)))"},
        {"［＃５字下げ］一［＃「一」は中見出し］", R"(H2("一"), indent 5[P("一")])"},
        // A title quoted with its rubies, as an export writes it, is read as a reader sees it.
        {"｜木樵《きこ》りの話［＃「｜木樵《きこ》りの話」は中見出し］",
         R"(H2("木樵りの話"), P(ruby("木樵"|きこ), "りの話"))"},
    });
}

TEST(ParseNode, BlocksSpanLinesAndKeepTheTextBesideTheirAnnotations) {
    expect_cases({
        {"［＃ここから２字下げ］\n本文\n［＃ここで字下げ終わり］", R"(indent 2[P("本文")])"},
        {"［＃ここから２字下げ］本文\n次", R"(indent 2[P("本文"), P("次")])"},
        {"［＃ここから２字下げ］\n本文\n結び［＃ここで字下げ終わり］\n後",
         R"(indent 2[P("本文"), P("結び")], P("後"))"},
        {"前［＃ここで字下げ終わり］", R"(P("前"))"},
        {"［＃３字下げ］本文", R"(indent 3[P("本文")])"},
        {"［＃ここから２字下げ］本文［＃ここで字下げ終わり］\n次", R"(indent 2[P("本文")], P("次"))"},
        {"［＃ここから２字下げ］\n一\n［＃ここで字下げ終わり］［＃ここから４字下げ］二\n三",
         R"(indent 2[P("一")], indent 4[P("二"), P("三")])"},
        {"［＃ここから２字下げ］\n一\n［＃ここから４字下げ］\n二", R"(indent 2[P("一")], indent 4[P("二")])"},
        {"［＃ここから表組み］行［＃ここで表組み終わり］", R"(table[P("行")])"},
        {"［＃ここから罫囲み］\n中\n［＃ここで罫囲み終わり］外", R"(box[P("中"), P("外")])"},
        {"外［＃ここで罫囲み終わり］", R"(P("外"))"},
        {"［＃ここから表組み］\n［＃改ページ］\n［＃ここで表組み終わり］", "page_break, table[]"},
        {"［＃ここから２字下げ］\n［＃ここから表組み］\n行\n［＃ここで字下げ終わり］\n［＃ここで表組み終わり］",
         R"(indent 2[], table[P("行")])"},
        {"［＃ここから地付き］\n一", R"(align right[P("一")])"},
    });
}

TEST(ParseNode, OneLineAlignmentWrapsItsLineAndBlankLinesStayInAnAlignment) {
    expect_cases({
        {"［＃地付き］東京にて\n次", R"(align right[P("東京にて")], P("次"))"},
        {"［＃中寄せ］題\n次", R"(align center[P("題")], P("次"))"},
        {"［＃地付き］［＃２字下げ］署名", R"(align right[indent 2[P("署名")]])"},
        {"［＃ここから地付き］\n一\n\n二\n［＃ここで地付き終わり］\n", R"(align right[P("一"), P(), P("二")])"},
        {"［＃ここから中寄せ］題［＃ここで中寄せ終わり］\n次", R"(align center[P("題")], P("次"))"},
    });
}

TEST(ParseNode, WarichuCollectsParagraphsAndAnotherStartClosesTheOpenOne) {
    expect_cases({
        {"［＃割り注］\n一\n二\n［＃割り注終わり］", R"(warichu[P("一"), P("二")])"},
        {"［＃割り注］一［＃割り注終わり］", R"(warichu[P("一")])"},
        {"［＃割り注］\n一\n［＃割り注］\n二\n［＃割り注終わり］", R"(warichu[P("一")], warichu[P("二")])"},
        {"［＃割り注］\n\n一", R"(P(), warichu[P("一")])"},
    });
}

TEST(ParseNode, ForwardReferencesWrapTheTextBeforeThem) {
    expect_cases({
        {"これはあいう［＃「あいう」に傍点］です", R"(P("これは", emphasis 傍点("あいう"), "です"))"},
        {"あいう［＃「あいう」に丸傍点］", R"(P(emphasis 丸傍点("あいう")))"},
        {"線を引く［＃「引く」に傍線］", R"(P("線を", side_line solid("引く")))"},
        {"必ず注意［＃「注意」は罫囲み］", R"(P("必ず", box["注意"]))"},
        // Across a ruby the nodes stay and the annotation is kept as written.
        {"｜漢字《かんじ》です［＃「漢字です」に傍点］", R"(P(ruby("漢字"|かんじ), "です", note(「漢字です」に傍点)))"},
        // Not just before it: the emphasis stands on its own.
        {"［＃「あいう」に傍点］", R"(P(emphasis 傍点("あいう")))"},
        {"前［＃「12:00」に傍点］", R"(P("前", emphasis 傍点("12:00")))"},
        {"EMPHASIS_FULL:だけ", R"(P("EMPHASIS_FULL:だけ"))"},
        // Words the writer types stay text, whatever they look like.
        {"EMPHASIS_FULL:傍点:あいう", R"(P("EMPHASIS_FULL:傍点:あいう"))"},
        {"SIDELINE_FULL:solid:線", R"(P("SIDELINE_FULL:solid:線"))"},
        {"BOX_FULL:囲み\n次", R"(P("BOX_FULL:囲み"), P("次"))"},
        {"前BOX_FULL:囲み［＃「囲み」は罫囲み］", R"(P("前BOX_FULL:", box["囲み"]))"},
        // Text that reads like a marker is text like any other.
        {"EMPHASIS_ENDあ［＃「ENDあ」に傍点］", R"(P("EMPHASIS_", emphasis 傍点("ENDあ")))"},
        {"EMPHASIS_ENDあ［＃「あ」に傍点］［＃「あ」に傍点］",
         R"(P("EMPHASIS_END", emphasis 傍点("あ"), note(「あ」に傍点)))"},
        // What the line shows is read back across nodes that show nothing, gaiji as "※".
        {"｜漢《かん》字［＃注］［＃「漢字」に傍点］", R"(P(ruby("漢"|かん), "字", note(注), note(「漢字」に傍点)))"},
        {"※［＃米］字［＃「※字」に傍点］", R"(P(gaiji(米), "字", note(「※字」に傍点)))"},
        {"｜漢《かん》字［＃注］［＃「x漢字」に傍点］",
         R"(P(ruby("漢"|かん), "字", note(注), emphasis 傍点("x漢字")))"},
    });
}

TEST(ParseNode, RangesWrapEachNodeTheyEncloseOnEachLine) {
    expect_cases({
        {"［＃ここから傍点］あ［＃ここで傍点終わり］", R"(P(emphasis 傍点("あ")))"},
        {"［＃ここから傍線］い［＃ここで傍線終わり］", R"(P(side_line solid("い")))"},
        // Sizes read as the steps of 1.25 nearest to them, from -3 to 3.
        {"［＃２倍］大［＃文字サイズ終わり］", R"(P(font_size 3("大")))"},
        {"［＃文字サイズ13］大［＃文字サイズ終わり］", R"(P(font_size 1("大")))"},
        {"［＃1倍］並［＃文字サイズ終わり］", R"(P(font_size 0("並")))"},
        {"［＃文字サイズ8］小［＃文字サイズ終わり］", R"(P(font_size -1("小")))"},
        {"［＃文字サイズ3］小［＃文字サイズ終わり］", R"(P(font_size -3("小")))"},
        {"前［＃ここから丸傍点］｜漢《かん》字［＃ここで丸傍点終わり］後",
         R"(P("前", emphasis 丸傍点(ruby("漢"|かん)), emphasis 丸傍点("字"), "後"))"},
        {"［＃ここから傍線］あ［＃ここから傍点］い［＃ここで傍点終わり］［＃ここで傍線終わり］",
         R"(P(side_line solid("あ"), side_line solid(emphasis 傍点("い"))))"},
        {"［＃ここから傍点］一\n二\n三［＃ここで傍点終わり］四",
         R"(P(emphasis 傍点("一")), P(emphasis 傍点("二")), P(emphasis 傍点("三"), "四"))"},
        {"［＃ここから傍点］［＃ここで傍点終わり］", "P()"},
    });
}

TEST(ParseNode, AStartOrEndWithoutItsOtherHalfStaysAsItsNote) {
    expect_cases({
        {"［＃ここから傍点］一\n二", R"(P(note(ここから傍点), "一"), P("二"))"},
        {"一［＃ここで白丸傍点終わり］", R"(P("一", note(ここで白丸傍点終わり)))"},
        {"［＃ここから傍線］一\n二［＃ここで傍線終わり］［＃ここで傍線終わり］",
         R"(P(side_line solid("一")), P(side_line solid("二"), note(ここで傍線終わり)))"},
        {"［＃２倍］大", R"(P(note(２倍), "大"))"},
        {"大［＃文字サイズ終わり］", R"(P("大", note(文字サイズ終わり)))"},
        // A second start leaves the first without an end.
        {"［＃ここから傍点］一［＃ここから傍点］二［＃ここで傍点終わり］",
         R"(P(note(ここから傍点), "一", emphasis 傍点("二")))"},
        {"［＃文字サイズ15］一\n［＃２倍］二［＃文字サイズ終わり］",
         R"(P(note(文字サイズ15), "一"), P(font_size 3("二")))"},
    });
}

// However many range starts a line holds, it is read a bounded number of times: four times the
// line takes about four times the tokenizing.
TEST(ParseNode, ALineOfRangesIsReadOnceMoreNotOncePerStart) {
    using importer::formats::aozora::tokenizer::WorkCounter;
    auto work_for = [](std::size_t units) {
        std::string line;
        for (std::size_t i = 0; i < units; ++i) line += "［＃ここから傍点］あ［＃ここで傍点終わり］い［＃２倍］う";
        WorkCounter counter;
        EXPECT_TRUE(parse_node(line + "\n次", true));
        return counter.work();
    };
    const auto small = work_for(500);
    const auto large = work_for(2000);
    EXPECT_LE(large.bytes_searched, 5 * small.bytes_searched);
    EXPECT_LE(large.regex_runs, 5 * small.regex_runs);
    EXPECT_LE(large.bytes_matched, 5 * small.bytes_matched);
}

// A range start never ended decides so without tokenizing the rest of the text a second time:
// the text takes about the tokenizing it takes without the start.
TEST(ParseNode, AStartWithoutItsEndIsDecidedWithoutReadingTheTextTwice) {
    using importer::formats::aozora::tokenizer::WorkCounter;
    const std::vector<std::string_view> lines = {
        "｜漢字《かんじ》と本文です", "前の語［＃「語」に傍点］",
        "［＃ここから２字下げ］",     "中の字［＃注］",
        "［＃ここで字下げ終わり］",   "※［＃「口＋世」、第3水準1-15-8］の字［＃「字」に傍線］",
    };
    std::string body;
    for (std::size_t i = 0; i < 3000; ++i) body += std::string(lines[i % lines.size()]) + "\n";
    auto work_for = [](const std::string& text) {
        WorkCounter counter;
        EXPECT_TRUE(parse_node(text, true));
        return counter.work();
    };
    const auto plain = work_for("一\n" + body);
    for (std::string_view start : {"［＃ここから傍点］", "［＃ここから傍線］", "［＃２倍］"}) {
        const auto with_start = work_for(std::string(start) + "一\n" + body);
        EXPECT_LE(with_start.bytes_searched, plain.bytes_searched * 11 / 10) << start;
        EXPECT_LE(with_start.regex_runs, plain.regex_runs * 11 / 10) << start;
        EXPECT_LE(with_start.bytes_matched, plain.bytes_matched * 11 / 10) << start;
    }
}

TEST(ParseNode, StrictModeFailsAtTheFirstSuspiciousToken) {
    struct Strict {
        std::string_view text;
        std::string_view error;  // empty: accepted
    };
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    // A long offending token is quoted by its first 200 bytes, cut back to a whole character.
    const std::string openings = repeat("［＃", 170'000);
    const std::string openings_error =
        "Line 1: Found malformed Aozora note tag: " + repeat("［＃", 33) + "… (1020000 bytes)";
    const std::string readings = "ひらがな" + repeat("《", 100'000);
    const std::string readings_error =
        "Line 1: Found malformed Aozora ruby: ひらがな" + repeat("《", 62) + "… (300012 bytes)";
    const std::string note = "［＃" + repeat("字下げ", 100'000) + "］";
    const std::string note_error = "Line 1: Found suspicious Aozora note (possible malformed tag): ［＃" +
                                   repeat("字下げ", 22) +
                                   "… (900000 bytes)］. Contains keyword '字下げ' but was not parsed as such.";
    // In a long text a failure still names its own line, near the start or far into it.
    const std::string long_text = repeat("本文です。\n", 200'000);
    const std::string failing_early = "一\nひらがな《よみ》\n" + long_text + "本文［＃注\n";
    const std::string failing_late = long_text + "本文［＃注\n" + long_text;
    const std::vector<Strict> cases = {
        {"一\n二\nひらがな《よみ》", "Line 3: Found malformed Aozora ruby: ひらがな《よみ》"},
        {failing_early, "Line 2: Found malformed Aozora ruby: ひらがな《よみ》"},
        {failing_late, "Line 200001: Found malformed Aozora note tag: 本文［＃注"},
        {openings, openings_error},
        {readings, readings_error},
        {note, note_error},
        {"本文［＃注", "Line 1: Found malformed Aozora note tag: 本文［＃注"},
        // A forward reference is quoted as written.
        {"あ［＃「あ［＃注」に傍点］", "Line 1: Found malformed Aozora note tag: ［＃「あ［＃注」に傍点］"},
        {"い［＃「い《」に傍線］", "Line 1: Found malformed Aozora ruby: ［＃「い《」に傍線］"},
        {"う［＃「う［＃」は罫囲み］", "Line 1: Found malformed Aozora note tag: ［＃「う［＃」は罫囲み］"},
        // Typed words are quoted as typed.
        {"EMPHASIS_FULL:傍点:あ［＃", "Line 1: Found malformed Aozora note tag: EMPHASIS_FULL:傍点:あ［＃"},
        {"SIDELINE_FULL:solid:い《", "Line 1: Found malformed Aozora ruby: SIDELINE_FULL:solid:い《"},
        {"《》と［＃］", ""},
        {"［＃天から３字下げ］",
         "Line 1: Found suspicious Aozora note (possible malformed tag): ［＃天から３字下げ］. Contains keyword "
         "'字下げ' but was not parsed as such."},
        {"［＃ここから２字下げ、折り返して３字下げ］", ""},
        {"［＃ここから２字下げ、折り返して地付き］",
         "Line 1: Found suspicious Aozora note (possible malformed tag): ［＃ここから２字下げ、折り返して地付き］. "
         "Contains keyword '地付き' but was not parsed as such."},
        {"ok\n［＃大見出し］\nひらがな《よみ》",
         "Line 2: Found suspicious Aozora note (possible malformed tag): ［＃大見出し］. Contains keyword '見出し' "
         "but was not parsed as such."},
    };
    for (const auto& c : cases) {
        auto strict = parse_node(c.text, true);
        if (c.error.empty()) {
            EXPECT_TRUE(strict) << c.text;
        } else {
            ASSERT_FALSE(strict) << c.text;
            EXPECT_EQ(strict.error(), c.error);
        }
        EXPECT_TRUE(parse_node(c.text, false)) << c.text;
    }
    EXPECT_EQ(parsed("［＃ここから２字下げ、折り返して３字下げ］", true),
              "P(note(ここから２字下げ、折り返して３字下げ))");
    EXPECT_EQ(parsed("ひらがな《よみ》"), R"(P("ひらがな《よみ》"))");
}

void collect_ids(const VrtIrElement& element, std::vector<util::Uuid>& ids) {
    ids.push_back(element.attributes.id);
    std::visit(
        [&ids](const auto& v) {
            if constexpr (requires { v.content.begin()->attributes; }) {
                for (const auto& e : v.content) collect_ids(e, ids);
            } else if constexpr (requires { v.elements.begin()->attributes; }) {
                for (const auto& e : v.elements) collect_ids(e, ids);
            }
        },
        element.node.value());
}

TEST(ParseNode, EveryElementGetsItsOwnFreshId) {
    auto root = parse_node("一\n［＃ここから２字下げ］\n二\n三［＃ここで字下げ終わり］\n［＃改ページ］", false);
    ASSERT_TRUE(root);
    std::vector<util::Uuid> ids;
    collect_ids(*root, ids);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::set<util::Uuid>(ids.begin(), ids.end()).size(), ids.size());
    for (const auto& id : ids) EXPECT_EQ(id.version(), 7);
    EXPECT_TRUE(root->attributes.extra.empty());
}

// The root a parse hands on with its blocks handed on line by line put back together: a block
// goes where it closes into, after what was handed there before.
class Reassembled final : public ElementSink {
public:
    void add(VrtIrElement element) override {
        before_open += open_count() > 0;
        root.push_back(std::move(element));
    }
    void open_block(BlockKind kind, VrtIrElement block) override {
        misplaced = misplaced || held(kind);
        ++streamed;
        nested += open_count() > 0;
        warichus += kind == BlockKind::Warichu;
        held(kind) = std::move(block);
    }
    void add_into_block(BlockKind kind, VrtIrElement element) override {
        auto* elements = held(kind) ? block_elements(held(kind)->node) : nullptr;
        misplaced = misplaced || !elements;
        if (elements) elements->push_back(std::move(element));
    }
    void add_into_warichu(node::Paragraph paragraph) override {
        auto* warichu = held(BlockKind::Warichu) ? held(BlockKind::Warichu)->node.as<node::Warichu>() : nullptr;
        misplaced = misplaced || !warichu;
        if (warichu) warichu->nodes.push_back(std::move(paragraph));
    }
    void close_block(BlockKind kind, std::optional<BlockKind> into) override {
        misplaced = misplaced || !held(kind) || (into && kind != BlockKind::Warichu);
        if (!held(kind)) return;
        auto block = std::move(*held(kind));
        held(kind).reset();
        if (!into) return root.push_back(std::move(block));
        into_block += 1;
        add_into_block(*into, std::move(block));
    }
    std::size_t open_count() const {
        return static_cast<std::size_t>(
            std::count_if(open_.begin(), open_.end(), [](const auto& b) { return b.has_value(); }));
    }
    Elements root;
    std::size_t streamed = 0;
    // Opened while another was open, warichus, and warichus closed into a block.
    std::size_t nested = 0;
    std::size_t warichus = 0;
    std::size_t into_block = 0;
    // Elements of the root handed on while a block was open.
    std::size_t before_open = 0;
    bool misplaced = false;

private:
    std::optional<VrtIrElement>& held(BlockKind kind) { return open_[static_cast<std::size_t>(kind)]; }
    std::array<std::optional<VrtIrElement>, BLOCK_KINDS> open_;
};

// A text parsed with its elements handed on gives the root the parse holding it whole gives.
struct Handed {
    std::size_t streamed = 0;
    std::size_t nested = 0;
    std::size_t warichus = 0;
    std::size_t into_block = 0;
    std::size_t before_open = 0;
};

void expect_the_held_root(std::string_view text, Handed& counts) {
    Reassembled handed;
    ASSERT_TRUE(parse_elements(text, false, handed)) << text;
    EXPECT_FALSE(handed.misplaced) << text;
    EXPECT_EQ(handed.open_count(), 0u) << text;
    EXPECT_EQ(shape::of(handed.root), parsed(text)) << text;
    counts.streamed += handed.streamed;
    counts.nested += handed.nested;
    counts.warichus += handed.warichus;
    counts.into_block += handed.into_block;
    counts.before_open += handed.before_open;
}

// Block structures drawn at random (fixed seed), with blocks, page breaks and rules inside one
// another, and every corpus text: a block handed on line by line changes nothing of the root.
TEST(ParseElements, BlocksHandedOnLineByLineGiveTheHeldRoot) {
    const std::vector<std::string_view> pieces = {"［＃ここから２字下げ］",
                                                  "［＃ここから３字下げ］",
                                                  "［＃ここで字下げ終わり］",
                                                  "［＃「一」は大見出し］",
                                                  "本文",
                                                  "",
                                                  "［＃改ページ］",
                                                  "［＃区切り線］",
                                                  "［＃ここから表組み］",
                                                  "［＃ここで表組み終わり］",
                                                  "［＃ここから罫囲み］",
                                                  "［＃ここで罫囲み終わり］",
                                                  "［＃割り注］",
                                                  "［＃割り注終わり］",
                                                  "［＃ここから地付き］",
                                                  "［＃ここで地付き終わり］",
                                                  "［＃地付き］",
                                                  "［＃３字下げ］"};
    std::mt19937 random(44);
    Handed counts;
    for (int i = 0; i < 3000 && !HasFailure(); ++i)
        expect_the_held_root(block_structures::random_text(random, pieces), counts);
    EXPECT_GT(counts.streamed, 1000u) << "the cases hand blocks on line by line";
    EXPECT_GT(counts.nested, 1000u) << "blocks opened inside other blocks among them";
    EXPECT_GT(counts.warichus, 500u) << "warichus among them";
    EXPECT_GT(counts.into_block, 100u) << "warichus closed into a block";
    EXPECT_GT(counts.before_open, 100u) << "blocks, page breaks, rules and blank lines reach the root meanwhile";

    OSTREL_SKIP_WITHOUT_CORPUS();
    Handed corpus_counts;
    for (const auto& name : corpus::files()) expect_the_held_root(corpus::read(name), corpus_counts);
    EXPECT_GT(corpus_counts.before_open, 0u) << "a real text's box inside an indentation";
}

TEST(ParseTextSegment, ParagraphsFlattenToTheirNodesAndALineFeed) {
    auto segments = parse_text_segment("｜東京《とうきょう》へ\n次\n\n［＃ここから２字下げ］\n中");
    std::string shapes;
    for (const auto& e : segments) shapes += (shapes.empty() ? "" : ", ") + shape::of(e.node);
    EXPECT_EQ(shapes, "ruby(\"東京\"|とうきょう), \"へ\", \"\n\", \"次\", \"\n\", \"\n\", indent 2[P(\"中\")]");
    std::set<util::Uuid> ids;
    for (const auto& e : segments) ids.insert(e.attributes.id);
    EXPECT_EQ(ids.size(), segments.size());
}

}  // namespace
