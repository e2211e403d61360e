/*
 * Compares complete RTF output with literal text, so a change of a single control word shows up
 * here. Node trees are put together with the builders of nodes.hpp, go through exported_rtf, and
 * expect_bodies adds the fixed header and closing brace that surround each expected body. The
 * escaping of text is checked first and on its own, because the later tests rely on
 * escape_rtf_text to write their Japanese expectations. The remaining tests cover blocks, clamped
 * indents, inline wrappers, font sizes, annotation marks and ruby.
 */
#include <gtest/gtest.h>

#include <limits>

#include "export/rtf.hpp"
#include "nodes.hpp"

namespace {

using namespace nodes;
using export_::RubyStyle;
using nodes::text;  // the builder, not the text module

const std::string HEADER =
    "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041\n"
    "{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs24\n";

std::string exported_rtf(const VrtIrNode& input, RubyStyle style = RubyStyle::Aozora) {
    // The style is given to the exporter when it is built, not to the call. A failed export is
    // reported by a non-fatal check, since the fatal macros can't be used in a function that
    // returns a value; the empty string returned then also fails the caller's comparison.
    auto out = export_::RtfExporter{style}.export_node(input);
    EXPECT_TRUE(out);
    return out.value_or("");
}

void expect_bodies(const std::vector<Case>& cases) {
    // The line feed before the closing brace is always there, even for an empty root, so the
    // bodies in the tables must not include it.
    for (const auto& c : cases) EXPECT_EQ(exported_rtf(c.input), HEADER + c.expected + "\n}") << c.what;
}

TEST(EscapeRtfText, EscapesMarkupAndEveryNonAsciiCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a{b}\\c", "a\\{b\\}\\\\c"},
        {"一\n二", "\\u19968?\\line\n\\u20108?"},
        {"a\rb\tc", "a\rb\tc"},
        {"あ", "\\u12354?"},
        {"！", "\\u-255?"},
        {"😀", "\\u-10179?\\u-8704?"},
        {"é", "\\u233?"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(export_::escape_rtf_text(text), escaped) << text;
}

// Malformed UTF-8 reads as everywhere else: one U+FFFD for each maximal valid prefix.
TEST(EscapeRtfText, MalformedBytesBecomeOneReplacementEach) {
    const auto replacements = [](int count) {
        std::string out;
        // U+FFFD is 65533, and 65533 - 65536 = -3.
        for (int i = 0; i < count; ++i) out += "\\u-3?";
        return out;
    };
    // The bytes after E0, ED and F4 are outside the narrower range allowed there, so the lead byte
    // is replaced alone and each following byte again by itself. E3 81 is a correct beginning of a
    // three-byte character, so the two bytes share one replacement. The letter z ends the hex
    // escape before it, as it is no hex digit, and shows that reading resumes right after the bad
    // bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xF5\x80\x80\x80", replacements(4)},         // F5 starts nothing
        {"\xF7\xBF\xBF\xBFz", replacements(4) + "z"},  // nor does F7
        {"\xC0\x80", replacements(2)},                 // an overlong NUL
        {"\xE0\x80\xAF", replacements(3)},             // an overlong '/'
        {"\xED\xA0\x80", replacements(3)},             // a surrogate
        {"\xF4\x90\x80\x80", replacements(4)},         // past U+10FFFF
        {"\xE3\x81z", replacements(1) + "z"},          // cut short: one for the prefix
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(export_::escape_rtf_text(text), escaped) << text;
}

TEST(RtfExporter, WritesBlocks) {
    // An alignment ends with a reset to \ql, an indentation with a plain \pard that names no
    // alignment. Only the exact names "center" and "right" have an effect; "Center" and the empty
    // name come out as left. One step of indentation is 240 twips, the width of a 12 point
    // character, so level 2 gives \li480 and a negative level a negative indent.
    expect_bodies({
        {"empty root", root(), ""},
        {"paragraph", root({para("AB")}), "AB\\par\n"},
        {"line feed in a text", root({para("a\nb")}), "a\\line\nb\\par\n"},
        {"heading 1", root({heading(1, "題")}), "\\par\\b\\fs32 \\u-26548?\\b0\\fs24\\par\n"},
        {"heading 2 and 3", root({heading(2, "A"), heading(3, "B")}),
         "\\par\\b\\fs28 A\\b0\\fs24\\par\n\\par\\b\\fs26 B\\b0\\fs24\\par\n"},
        {"centre", root({align("center", {para("A")})}), "\\pard\\qc\\f0\\fs24\nA\\par\n\\pard\\ql\\f0\\fs24\n"},
        {"right", root({align("right", {para("A")})}), "\\pard\\qr\\f0\\fs24\nA\\par\n\\pard\\ql\\f0\\fs24\n"},
        {"left", root({align("left", {para("A")})}), "\\pard\\ql\\f0\\fs24\nA\\par\n\\pard\\ql\\f0\\fs24\n"},
        {"Center", root({align("Center", {para("A")})}), "\\pard\\ql\\f0\\fs24\nA\\par\n\\pard\\ql\\f0\\fs24\n"},
        {"empty align", root({align("", {para("A")})}), "\\pard\\ql\\f0\\fs24\nA\\par\n\\pard\\ql\\f0\\fs24\n"},
        {"indentation 2", root({indent(2, {para("A")})}), "\\pard\\li480\\f0\\fs24\nA\\par\n\\pard\\f0\\fs24\n"},
        {"indentation -1", root({indent(-1, {para("A")})}), "\\pard\\li-240\\f0\\fs24\nA\\par\n\\pard\\f0\\fs24\n"},
        {"containers run together", root({block({para("A")}), table({para("B")}), box({para("C")})}),
         "A\\par\nB\\par\nC\\par\n"},
        {"page break", root({page_break()}), "\\page\n"},
        {"rule", root({rule()}), "\\line\n--------------------------------\n\\line\n"},
        {"a lone paragraph", para("x"), "x\\par\n"},
    });
}

TEST(RtfExporter, HugeIndentsAreClampedNotWrapped) {
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
    // 8947848 * 240 = 2147483520 still fits 32 bits; one character more would be 2147483760, so
    // the result stays at 2147483647. The product has to be formed in a wider type or checked
    // beforehand, because overflow of a signed integer is undefined.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {8947848, "2147483520"},  // the largest product that fits
        {8947849, "2147483647"}, {MAX, "2147483647"}, {-8947848, "-2147483520"}, {MIN, "-2147483648"},
    };
    for (const auto& [chars, twips] : cases) {
        // The indent has no children, so just its opening and closing codes stand between header
        // and end.
        EXPECT_EQ(exported_rtf(root({indent(chars, {})})),
                  HEADER + "\\pard\\li" + twips + "\\f0\\fs24\n\\pard\\f0\\fs24\n" + "\n}")
            << chars;
    }
}

TEST(RtfExporter, WritesInlineKinds) {
    // Wrappers without an RTF form here lose their codes but keep their text. Block nodes inside a
    // line are different: they vanish along with their content, so neither the page break nor the
    // "y" of the inner paragraph appears. Each wrapper closes with its own code, not with a group,
    // and a font size closes by going back to \fs24.
    expect_bodies({
        {"bold italic", root({para({bold(text("a")), italic(text("b"))})}), "\\b a\\b0 \\i b\\i0 \\par\n"},
        {"bold inside underline", root({para({underline(bold(text("x")))})}), "\\ul \\b x\\b0 \\ulnone \\par\n"},
        {"emphasis underlines", root({para({emphasis("傍点", text("x"))})}), "\\ul x\\ulnone \\par\n"},
        {"dropped wrappers",
         root({para({color(text("a")), background(text("b")), side_line("傍線", text("c")), family(text("d"))})}),
         "abcd\\par\n"},
        {"font size 1", root({para({font_size(1, text("x"))})}), "\\fs30 x\\fs24 \\par\n"},
        {"font size -5", root({para({font_size(-5, text("x"))})}), "\\fs12 x\\fs24 \\par\n"},
        {"note", root({para({note("a{b}")})}), "{\\*\\comment a\\{b\\}}\\par\n"},
        {"inline box", root({para({text("a"), box({text("b")}), text("c")})}), "abc\\par\n"},
        {"block kinds inside a line", root({para({text("x"), page_break(), rule(), para("y")})}), "x\\par\n"},
    });
}

TEST(RtfExporter, FontSizesFollowTheScale) {
    // The sizes agree with 24 * 1.25^level, rounded: level 2 is 37.5, so 38, and level -1 is 19.2,
    // so 19. Levels beyond 3 in either direction use the size at the end of the scale, as 9 does
    // with 47.
    const std::vector<std::pair<int, int>> sizes = {{-3, 12}, {-2, 15}, {-1, 19}, {0, 24},
                                                    {1, 30},  {2, 38},  {3, 47},  {9, 47}};
    for (const auto& [level, size] : sizes) {
        EXPECT_EQ(exported_rtf(root({para({font_size(static_cast<std::int8_t>(level), text("x"))})})),
                  HEADER + "\\fs" + std::to_string(size) + " x\\fs24 \\par\n\n}")
            << level;
    }
}

TEST(RtfExporter, AnnotationMarksAreEscapedSoTheFileIsAscii) {
    // Lets the expected marks stay readable. It uses the function under test in EscapeRtfText, so
    // a fault in the escaping shows there and not here.
    const auto escaped = [](const char* text) { return export_::escape_rtf_text(text); };
    // A gaiji in a ruby base keeps its whole mark between the bar and the reading. Warichu is set
    // at \fs16 between brackets of normal size; when it holds paragraphs they are joined by \line,
    // and no \par follows the last one.
    expect_bodies({
        {"gaiji", root({para({gaiji("木{世}")})}), escaped("※［＃木{世}］") + "\\par\n"},
        {"gaiji in a ruby base", root({para({ruby({gaiji("木{世}"), text("字")}, "よ")})}),
         escaped("｜※［＃木{世}］字《よ》") + "\\par\n"},
        {"kaeriten", root({para({kaeriten("レ")})}), escaped("［＃（レ）］") + "\\par\n"},
        {"warichu", root({para({warichu({text("割"), bold(text("注"))})})}),
         escaped("（") + "\\fs16 " + escaped("割") + "\\b " + escaped("注") + "\\b0 \\fs24 " + escaped("）") +
             "\\par\n"},
        {"a warichu over lines", root({warichu({para("一"), para("二")})}),
         escaped("（") + "\\fs16 " + escaped("一") + "\\line\n" + escaped("二") + "\\fs24 " + escaped("）")},
        {"image", root({para({image("a\\b.png", "挿絵")})}), escaped("［＃挿絵（a\\b.png）入る］") + "\\par\n"},
        {"video", root({para({video("abc", "youtube")})}), escaped("［＃動画（youtube/abc）入る］") + "\\par\n"},
    });
    const auto all = exported_rtf(root({para({gaiji("外"), kaeriten("レ"), warichu({text("割")}), image("i", "画"),
                                              video("v", "動"), ruby("漢字", "かんじ"), note("注")})}));
    // The cast matters where char is signed: a byte of 80 hex or more would be negative there and
    // pass the comparison.
    for (char c : all) EXPECT_LT(static_cast<unsigned char>(c), 0x80U) << all;
}

TEST(RtfExporter, RubyIsFlattenedInTheHeldStyle) {
    // The base is built from the two plain texts. The bold "x" between them contributes nothing,
    // in the Aozora style as well as with Strip, which also drops the bar and the reading.
    const auto document = root({para({ruby({text("漢"), bold(text("x")), text("字")}, "かんじ")})});
    EXPECT_EQ(exported_rtf(document),
              HEADER + "\\u-164?\\u28450?\\u23383?\\u12298?\\u12363?\\u12435?\\u12376?\\u12299?\\par\n\n}");
    EXPECT_EQ(exported_rtf(document, RubyStyle::Strip), HEADER + "\\u28450?\\u23383?\\par\n\n}");
}

}  // namespace
