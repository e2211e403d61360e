/*
 * Compares what the plain text exporter writes for small trees with the words that should remain.
 * Trees are built with the nodes.hpp builders and exported through one helper, which turns a
 * failed export into a recorded failure and an empty string. The tables cover single kinds first
 * and then nested containers, where the number of line ends is what matters.
 */
#include <gtest/gtest.h>

#include "export/plain.hpp"
#include "nodes.hpp"

namespace {

using namespace nodes;

std::string exported_plain(const VrtIrNode& input) {
    auto out = export_::PlainExporter{}.export_node(input);
    EXPECT_TRUE(out);
    return out.value_or("");
}

TEST(PlainExporter, WritesTheWordsOfEveryKind) {
    // Each element under the root gives one line and a single final line end is cut. A page break,
    // rule or image there gives an empty line: A, a page break and B make "A\n\nB\n", then
    // "A\n\nB". Inside a paragraph the same kinds give nothing. A ruby base keeps text and the
    // gaiji mark but skips a bold node, so 漢字 with 字 in bold becomes 漢(かんじ).
    const std::vector<Case> cases = {
        {"empty root", root(), ""},
        {"two lines", root({para("一行目"), para("二行目")}), "一行目\n二行目"},
        {"page break keeps an empty line", root({para("A"), page_break(), para("B")}), "A\n\nB"},
        {"rule and image at top level", root({rule(), image("a.png", "x"), para("C")}), "\n\nC"},
        {"empty paragraph", root({para(), para("D")}), "\nD"},
        {"only the final line end goes", root({para("E\n")}), "E\n"},
        {"ruby", root({para({ruby("漢字", "かんじ")})}), "漢字(かんじ)"},
        {"ruby base skips other kinds", root({para({ruby({text("漢"), bold(text("字"))}, "かんじ")})}), "漢(かんじ)"},
        {"heading has no marker", root({heading(1, "第一章")}), "第一章"},
        {"wrappers write their inner node",
         root({para({bold(text("a")), italic(text("b")), underline(text("c")), color(text("d")), background(text("e")),
                     emphasis("傍点", text("f")), side_line("傍線", text("g")), font_size(2, text("h")),
                     family(text("i"))})}),
         "abcdefghi"},
        {"annotations vanish inside a line",
         root({para({text("前"), note("注"), kaeriten("レ"), image("a.png", "x"), video("v", "p"), text("後")})}),
         "前後"},
        // The character itself is not in the text's set: its mark keeps its place.
        {"a gaiji is its mark", root({para({text("聖人の"), gaiji("「口＋世」、第3水準1-15-8"), text("をつかれる")})}),
         "聖人の※をつかれる"},
        {"a gaiji in a ruby base too",
         root({para({ruby({text("大"), gaiji("「言＋墟のつくり」"), text("話")}, "うそ")})}), "大※話(うそ)"},
        {"warichu writes its words", root({para({warichu({text("割"), text("注")})})}), "割注"},
        {"a warichu over lines keeps them", root({warichu({para("一行目"), para("二行目")}), para("後")}),
         "一行目\n二行目\n後"},
        {"a lone paragraph has no line end", para("単独"), "単独"},
        {"block-only kinds inside a line write nothing",
         root({para({text("x"), page_break(), rule(), para("y"), root({para("z")})})}), "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(exported_plain(c.input), c.expected) << c.what;
}

TEST(PlainExporter, NestedContainersKeepOneLinePerElement) {
    // A container must not add a line end on top of its last child's: the indentation with A and
    // B, followed by C, gives "A\nB\nC" with no empty line between. The rule holds at each depth,
    // as the twice nested row shows. A container with no children still takes a line, so B comes
    // after one line end.
    const std::vector<Case> cases = {
        {"indentation", root({indent(2, {para("A"), para("B")}), para("C")}), "A\nB\nC"},
        {"alignment", root({align("right", {para("A"), para("B")})}), "A\nB"},
        {"block", root({block({para("A"), para("B")})}), "A\nB"},
        {"table", root({table({para("A"), para("B")})}), "A\nB"},
        {"box", root({box({para("A"), para("B")})}), "A\nB"},
        {"nested twice", root({indent(1, {align("center", {para("A"), para("B")}), para("C")})}), "A\nB\nC"},
        {"one element", root({indent(1, {para("A")}), para("B")}), "A\nB"},
        {"empty container", root({indent(1, {}), para("B")}), "\nB"},
    };
    for (const auto& c : cases) EXPECT_EQ(exported_plain(c.input), c.expected) << c.what;
}

TEST(PlainExporter, AnInlineBoxKeepsItsWords) {
    // Inside a paragraph a box adds no line ends, unlike the box under the root above, so its
    // words stay on the same line.
    EXPECT_EQ(exported_plain(root({para({text("前"), box({text("囲み")}), text("後")})})), "前囲み後");
}

}  // namespace
