/*
 * Compares what the Aozora exporter writes for small document trees with the expected notation.
 * The trees come from the builders in nodes.hpp and go through one helper, which makes an exporter
 * with a ruby style and returns its text. Most tests are tables of a tree and its text: blocks,
 * inline kinds, the names used for emphasis and side lines, and font size labels. The last one
 * exports a single tree under each of three ruby styles.
 */
#include <gtest/gtest.h>

#include "export/aozora.hpp"
#include "json/value.hpp"
#include "nodes.hpp"

namespace {

using namespace nodes;
using export_::RubyStyle;
using nodes::text;  // the builder, not the text module

// A failed export is recorded by EXPECT_TRUE and then read as an empty string, so the remaining
// rows of a table still run. A row that expects "" relies on that check to tell failure from empty
// output.
std::string exported(const VrtIrNode& input, RubyStyle style = RubyStyle::Aozora) {
    auto out = export_::AozoraExporter{style}.export_node(input);
    EXPECT_TRUE(out);
    return out.value_or("");
}

TEST(AozoraExporter, WritesBlocksAsNotes) {
    // Lines under the root end in a line end, and one is cut from the whole: a paragraph "E\n"
    // becomes "E\n\n" and then "E\n". A container puts its opening and closing notes on lines of
    // their own, but Block writes no notes and no line ends, so A and B run together. Alignment
    // compares the exact word "center"; "Center" is written like "right".
    const std::vector<Case> cases = {
        {"empty root", root(), ""},
        {"two lines", root({para("本文"), para("続き")}), "本文\n続き"},
        {"indentation", root({indent(2, {para("字下げ")})}), "［＃ここから2字下げ］\n字下げ\n［＃ここで字下げ終わり］"},
        {"negative indentation then a line", root({indent(-1, {para("A")}), para("B")}),
         "［＃ここから-1字下げ］\nA\n［＃ここで字下げ終わり］\nB"},
        {"centre", root({align("center", {para("A")})}), "［＃ここから中揃え］\nA\n［＃ここで中揃え終わり］"},
        {"right", root({align("right", {para("A")})}), "［＃ここから地付き］\nA\n［＃ここで地付き終わり］"},
        {"left and others", root({align("Center", {para("A")})}), "［＃ここから地付き］\nA\n［＃ここで地付き終わり］"},
        {"table last", root({para("X"), table({para("A"), para("B")})}),
         "X\n［＃ここから表組み］\nA\nB\n［＃ここで表組み終わり］"},
        {"box", root({box({para("A")})}), "［＃ここから罫囲み］\nA\n［＃ここで罫囲み終わり］"},
        {"block runs together", root({block({para("A"), para("B")})}), "AB"},
        {"page break and rule", root({page_break(), rule()}), "［＃改ページ］\n［＃区切り線］"},
        {"block kinds inside a line", root({para({text("x"), page_break(), rule(), table({para("t")})})}), "x"},
        {"a lone paragraph", para("単独"), "単独"},
        {"only one final line end goes", root({para("E\n")}), "E\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(exported(c.input), c.expected) << c.what;
}

TEST(AozoraExporter, WritesInlineKindsAsNotes) {
    // A heading is written twice, first as its words and then inside the quote of the note that
    // gives its level: 1 is 大見出し, 2 is 中見出し, and 0, 3 and 4 are 小見出し. Both copies must be the
    // same, escapes included, so "上］下巻" becomes "上※［＃終わり角括弧、1-1-47］下巻" in both places. With no
    // content at all, the quote holds 無題 and no words stand before it.
    const std::vector<Case> cases = {
        {"heading 1", root({heading(1, "第一章")}), "第一章［＃「第一章」は大見出し］"},
        {"heading 2", root({heading(2, "節")}), "節［＃「節」は中見出し］"},
        {"heading 0", root({heading(0, "節")}), "節［＃「節」は小見出し］"},
        {"heading 3", root({heading(3, "節")}), "節［＃「節」は小見出し］"},
        {"heading 4", root({heading(4, "節")}), "節［＃「節」は小見出し］"},
        // The quote holds the words as written, their annotations and notation with them.
        {"bold inside a heading", root({heading(1, Nodes{bold(text("序"))})}),
         "［＃太字］序［＃太字終わり］［＃「［＃太字］序［＃太字終わり］」は大見出し］"},
        {"a gaiji and a ruby inside a heading",
         root({heading(2, Nodes{gaiji("「口＋世」、第3水準1-15-8"), ruby("木樵", "きこ"), text("り")})}),
         "※［＃「口＋世」、第3水準1-15-8］｜木樵《きこ》り［＃「※［＃「口＋世」、第3水準1-15-"
         "8］｜木樵《きこ》り」は中見出"
         "し］"},
        {"emphasis and a note inside a heading",
         root({heading(3, Nodes{emphasis("傍点", text("静か")), note("注"), text("な夜")})}),
         "［＃ここから傍点］静か［＃ここで傍点終わり］［＃注］な夜［＃「［＃ここから傍点］静か［＃ここで傍点終わり］［"
         "＃注］"
         "な夜」は小見出し］"},
        {"words holding the notation's characters", root({heading(3, "｜漢字《かんじ》の章")}),
         "※［＃縦線、1-1-35］漢字※［＃始め二重山括弧、1-1-52］かんじ※［＃終わり二重山括弧、1-1-53］の章"
         "［＃「※［＃縦線、1-1-35］漢字※［＃始め二重山括弧、1-1-52］かんじ※［＃終わり二重山括弧、1-1-"
         "53］の章」は小見出し"
         "］"},
        // A bare "］" would end the quote's annotation.
        {"a bracket in a heading's words", root({heading(1, "上］下巻")}),
         "上※［＃終わり角括弧、1-1-47］下巻［＃「上※［＃終わり角括弧、1-1-47］下巻」は大見出し］"},
        {"a heading that shows no words", root({heading(1, Nodes{note("注")})}),
         "［＃注］［＃「［＃注］」は大見出し］"},
        {"a heading with no words at all", root({heading(1, Nodes{})}), "［＃「無題」は大見出し］"},
        {"a heading whose words end in the gaiji mark", root({heading(2, "注※")}),
         "注※［＃米印、1-2-8］［＃「注※［＃米印、1-2-8］」は中見出し］"},
        {"a heading whose words hold a rule's word", root({heading(2, "区切り線の話")}),
         "区切り線の話［＃「区切り線の話」は中見出し］"},
        {"a heading whose words hold level words", root({heading(3, "中見出しの大見出し")}),
         "中見出しの大見出し［＃「中見出しの大見出し」は小見出し］"},
        {"bold italic underline", root({para({bold(text("a")), italic(text("b")), underline(text("c"))})}),
         "［＃太字］a［＃太字終わり］［＃斜体］b［＃斜体終わり］［＃下線］c［＃下線終わり］"},
        {"emphasis", root({para({emphasis("傍点", text("あ"))})}), "［＃ここから傍点］あ［＃ここで傍点終わり］"},
        {"the imported side line", root({para({side_line("solid", text("い"))})}),
         "［＃ここから傍線］い［＃ここで傍線終わり］"},
        {"colour, background and family are dropped",
         root({para({color(text("赤")), background(text("黄")), family(text("明"))})}), "赤黄明"},
        {"note verbatim", root({para({note("注］記")})}), "［＃注］記］"},
        {"gaiji", root({para({gaiji("「木＋世」、第3水準1-85-60")})}), "※［＃「木＋世」、第3水準1-85-60］"},
        {"gaiji in a ruby base", root({para({ruby({gaiji("「言＋墟のつくり」"), text("話")}, "うそ")})}),
         "｜※［＃「言＋墟のつくり」］話《うそ》"},
        {"kaeriten", root({para({kaeriten("レ")})}), "［＃（レ）］"},
        {"warichu", root({para({warichu({text("割"), text("注")})})}), "［＃割り注］割注［＃割り注終わり］"},
        {"a warichu over lines, a paragraph each", root({warichu({para("一行目"), para({text("二"), note("注")})})}),
         "［＃割り注］一行目\n二［＃注］［＃割り注終わり］"},
        {"image", root({para({image("fig1.png", "挿絵")})}), "［＃挿絵(fig1.png)入る］"},
        {"image without alt", root({para({image("fig1.png", "")})}), "［＃(fig1.png)入る］"},
        {"video", root({para({video("abc", "youtube")})}), "［＃動画(youtube/abc)入る］"},
        {"inline box", root({para({text("前"), box({text("囲み")}), text("後")})}), "前囲み［＃「囲み」は罫囲み］後"},
    };
    for (const auto& c : cases) EXPECT_EQ(exported(c.input), c.expected) << c.what;
}

// An emphasis or side line is written by a name the import reads, whatever its stored style: any
// other would come back as two notes (or refuse the import, for a name holding "傍線").
TEST(AozoraExporter, EmphasisAndSideLineNamesAreThoseTheImportReads) {
    // The two named emphasis styles are kept and the others shown become 傍点. A side line always
    // becomes 傍線 here, even when its style is "二重傍線". The opening and closing notes must carry the
    // same name.
    const std::vector<std::pair<VrtIrNode, std::string>> cases = {
        {emphasis("丸傍点", text("あ")), "［＃ここから丸傍点］あ［＃ここで丸傍点終わり］"},
        {emphasis("ばつ傍点", text("あ")), "［＃ここからばつ傍点］あ［＃ここでばつ傍点終わり］"},
        // The editor's own dots, an empty style and any other.
        {emphasis("・", text("あ")), "［＃ここから傍点］あ［＃ここで傍点終わり］"},
        {emphasis("", text("あ")), "［＃ここから傍点］あ［＃ここで傍点終わり］"},
        {emphasis("﹅", text("あ")), "［＃ここから傍点］あ［＃ここで傍点終わり］"},
        {side_line("solid", text("い")), "［＃ここから傍線］い［＃ここで傍線終わり］"},
        {side_line("line", text("い")), "［＃ここから傍線］い［＃ここで傍線終わり］"},
        {side_line("二重傍線", text("い")), "［＃ここから傍線］い［＃ここで傍線終わり］"},
        {side_line("", text("い")), "［＃ここから傍線］い［＃ここで傍線終わり］"},
    };
    for (const auto& [node, expected] : cases) {
        EXPECT_EQ(exported(root({para({node})})), expected) << node.to_json_value().dump();
    }
}

TEST(AozoraExporter, FontSizeLabelsClampAtThree) {
    // Levels below -3 share the label of -3, and levels above 3 that of 3, so -9 gives 文字サイズ5 and
    // 9 gives 文字サイズ20. Level 0 still gets a pair of notes, opened by 1倍.
    const std::vector<std::pair<int, std::string>> labels = {
        {-9, "文字サイズ5"}, {-3, "文字サイズ5"}, {-2, "文字サイズ6"}, {-1, "文字サイズ8"}, {0, "1倍"},
        {1, "文字サイズ13"}, {2, "文字サイズ16"}, {3, "文字サイズ20"}, {9, "文字サイズ20"},
    };
    for (const auto& [level, label] : labels) {
        // The table holds int so that a failure prints the level as a number; std::int8_t would
        // normally be streamed as a character. The cast loses nothing between -9 and 9.
        EXPECT_EQ(exported(root({para({font_size(static_cast<std::int8_t>(level), text("大"))})})),
                  "［＃" + label + "］大［＃文字サイズ終わり］")
            << level;
    }
}

TEST(AozoraExporter, RubyFollowsTheHeldStyle) {
    // The bold node inside the base is left out, so the base is 漢字 without the x in every style.
    // Strip drops the reading and the leading mark as well.
    const auto document = root({para({ruby({text("漢"), bold(text("x")), text("字")}, "かんじ")})});
    EXPECT_EQ(exported(document, RubyStyle::Aozora), "｜漢字《かんじ》");
    EXPECT_EQ(exported(document, RubyStyle::Strip), "漢字");
    // The expected text comes from RubyStyle::format itself, so this checks that the exporter
    // passes on the plain base and reading, and not what the HTML looks like.
    EXPECT_EQ(exported(document, RubyStyle::Html), RubyStyle(RubyStyle::Html).format("漢字", "かんじ"));
}

}  // namespace
