#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "corpus_support.hpp"
#include "document_shape.hpp"
#include "export/aozora.hpp"
#include "export/nodes.hpp"
#include "export/plain.hpp"
#include "export/runner.hpp"
#include "importer/formats/aozora/document.hpp"
#include "importer/import_file.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "support/corpus.hpp"
#include "support/temp_dir.hpp"
#include "text/encoding/encoding.hpp"
#include "text/newline.hpp"

namespace {

using importer::formats::aozora::parser::parse_to_document;
namespace vrt_ir = model::vrt_ir;
using model::vrt_document::VrtIrDocument;
using test_support::read_file;
using test_support::TempDir;

// The first source line lost by exporting the strict parse and importing the export again;
// empty when every line survives. Nothing when the source itself does not parse strictly.
std::optional<std::string> lost_after_round_trip(const std::string& name) {
    const auto source = corpus::read(name);
    auto document = parse_to_document(source);
    if (!document) return std::nullopt;
    auto exported = export_::AozoraExporter{export_::RubyStyle::Aozora}.export_node(document->flatten().node);
    EXPECT_TRUE(exported) << name;
    auto reimported = parse_to_document(exported.value_or(""));
    EXPECT_TRUE(reimported) << name << ": " << (reimported ? "" : reimported.error());
    if (!reimported) return "(not re-imported)";
    auto text = corpus::reduced_text(reimported->flatten().node.as<vrt_ir::node::Root>()->elements);
    return corpus::first_lost_line(source, text);
}

TEST(AozoraExportRoundTrip, EveryStrictlyParsedCorpusFileKeepsItsLines) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    int checked = 0;
    for (const auto& name : corpus::files()) {
        auto lost = lost_after_round_trip(name);
        if (!lost) continue;
        ++checked;
        EXPECT_EQ(*lost, "") << name;
    }
    EXPECT_EQ(checked, 11);
}

// The strict parse of the source exported and parsed again gives the same document.
void expect_same_after_export(const std::string& source) {
    auto first = parse_to_document(source);
    ASSERT_TRUE(first) << source << ": " << first.error();
    const auto exported =
        export_::AozoraExporter{export_::RubyStyle::Aozora}.export_node(first->flatten().node).value_or("");
    auto again = parse_to_document(exported);
    ASSERT_TRUE(again) << exported << ": " << again.error();
    EXPECT_EQ(corpus::document_json(*again), corpus::document_json(*first)) << exported;
}

// A heading whose title holds a gaiji, a ruby, an emphasis or another annotation, or whose words
// hold what an annotation reads otherwise, is written so that the import reads the same heading,
// and the same document, back.
TEST(AozoraExportRoundTrip, HeadingsWhoseTitlesHoldMarkupComeBackAsTheyWere) {
    const std::string sources[] = {
        "題\n著\n※［＃「口＋世」、第3水準1-15-8］きさち［＃「きさち」は中見出し］\n本文",
        "｜木樵《きこ》りの物語［＃「木樵りの物語」は中見出し］\n本文",
        "夜が静か［＃「静か」に傍点］だ［＃「夜が静かだ」は小見出し］\n本文",
        "［＃ここから傍点］強く［＃ここで傍点終わり］言う［＃「強く言う」は大見出し］\n本文",
        "一［＃（レ）］二※［＃米］［＃「一二」は中見出し］\n本文",
        "［＃「注※」は中見出し］注※\n本文",
        "区切り線の話［＃「の話」は中見出し］\n本文",
        "大見出しとは［＃「とは」は中見出し］\n本文",
        "中見出し［＃「見出し」は小見出し］\n本文",
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        auto first = parse_to_document(source);
        ASSERT_TRUE(first) << first.error();
        ASSERT_GT(first->sections.back().level, 0);
        expect_same_after_export(source);
    }
}

// A heading keeps its line's one-line indentation and alignment: the export writes them before
// it on its line, and the import reads the same heading, in the same section, back.
TEST(AozoraExportRoundTrip, AHeadingKeepsItsIndentation) {
    struct Case {
        std::string source;
        std::string exported_line;
    };
    const Case cases[] = {
        {"［＃８字下げ］一［＃「一」は中見出し］\n本文", "［＃8字下げ］一［＃「一」は中見出し］"},
        {"［＃地付き］［＃２字下げ］二［＃「二」は小見出し］\n本文",
         "［＃地付き］［＃2字下げ］二［＃「二」は小見出し］"},
        {"［＃中寄せ］三［＃「三」は大見出し］\n本文", "［＃中寄せ］三［＃「三」は大見出し］"},
        {"本文\n［＃ここから２字下げ］\n［＃３字下げ］四［＃「四」は中見出し］\n後\n［＃ここで字下げ終わり］",
         "［＃3字下げ］四［＃「四」は中見出し］"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto first = parse_to_document(c.source);
        ASSERT_TRUE(first) << first.error();
        const auto exported =
            export_::AozoraExporter{export_::RubyStyle::Aozora}.export_node(first->flatten().node).value_or("");
        EXPECT_NE(("\n" + exported + "\n").find("\n" + c.exported_line + "\n"), std::string::npos) << exported;
        expect_same_after_export(c.source);
    }
}

// Each line a warichu spans comes back, in the warichu, on its own line: the same document, and
// where the annotations stand inside lines (their words go into the warichu), the same words.
TEST(AozoraExportRoundTrip, AWarichuComesBackWithEveryLine) {
    const std::string sources[] = {
        "［＃割り注］一行目\n二行目\n三行目［＃割り注終わり］\n後\n［＃割り注］中［＃割り注終わり］",
        "［＃ここから２字下げ］\n［＃割り注］上［＃注］\n下［＃割り注終わり］\n［＃ここで字下げ終わり］",
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        expect_same_after_export(source);
    }
    const std::string inside_lines =
        "本文［＃割り注］一行目\n二行目［＃割り注終わり］あと\n前［＃割り注］中［＃割り注終わり］後";
    auto first = parse_to_document(inside_lines);
    ASSERT_TRUE(first) << first.error();
    const auto exported =
        export_::AozoraExporter{export_::RubyStyle::Aozora}.export_node(first->flatten().node).value_or("");
    auto again = parse_to_document(exported);
    ASSERT_TRUE(again) << again.error();
    const auto words = [](const VrtIrDocument& document) {
        return export_::PlainExporter{}.export_node(document.flatten().node).value_or("");
    };
    EXPECT_EQ(words(*first), "本文一行目\n二行目あと\n前中後");
    EXPECT_EQ(words(*again), words(*first)) << exported;
}

vrt_ir::VrtIrNode saved_by_the_editor(const json::Value& editor_document) {
    auto saved = model::tiptap::normalize_content_to_vir_value(editor_document);
    EXPECT_TRUE(saved) << saved.error();
    auto node = vrt_ir::VrtIrNode::from_json_value(saved.value_or(json::Value()));
    EXPECT_TRUE(node) << node.error();
    return node.value_or(vrt_ir::VrtIrNode());
}

std::string aozora_of(const vrt_ir::VrtIrNode& node) {
    return export_::AozoraExporter{export_::RubyStyle::Aozora}.export_node(node).value_or("");
}

// Words that hold the notation's own characters are written so that the import reads the same
// words back, not a ruby, an annotation or a gaiji: a heading known by its quote alone, and
// texts of every place the writer's words stand.
TEST(AozoraExportRoundTrip, WordsHoldingTheNotationsCharactersComeBackAsTheSameWords) {
    expect_same_after_export("題\n著\n［＃「｜漢字《かんじ》の章」は中見出し］\n本文");
    expect_same_after_export(
        "題\n著\n※［＃始め二重山括弧、1-1-52］序※［＃終わり二重山括弧、1-1-53］［＃「序」は大見出し］\n本文");
    const vrt_ir::Nodes lines[] = {
        {nodes::text("｜漢字《かんじ》")},
        {nodes::text("東京|駅"), nodes::ruby("前", "まえ")},
        {nodes::text("罫│線"), nodes::ruby("前", "まえ")},
        {nodes::text("米※"), nodes::note("注")},
        {nodes::text("［＃改ページ］と［＃「と」に傍点］")},
        {nodes::text("前《"), nodes::ruby("字", "じ"), nodes::text("》後")},
        {nodes::ruby("《本》｜※", "ほ《ん》｜")},
        {nodes::ruby(vrt_ir::Nodes{nodes::text("※"), nodes::gaiji("米"), nodes::text("［字")}, "よ※")},
        {nodes::emphasis("傍点", nodes::text("｜点《てん》"))},
    };
    for (const auto& line : lines) {
        const auto written = nodes::root({nodes::para(line)});
        const auto exported = aozora_of(written);
        auto again = parse_to_document(exported);
        ASSERT_TRUE(again) << again.error();
        const auto read_back = again->flatten();
        EXPECT_EQ(shape::of(read_back.node), shape::of(written)) << exported;
    }
}

// A heading's annotation quotes its words as the line writes them, rubies, gaiji annotations and
// emphasis with them, so a reader of the notation finds the same heading; the import reads the
// same heading back from it.
TEST(AozoraExportRoundTrip, AHeadingIsQuotedAsWrittenAndComesBackTheSame) {
    const vrt_ir::Nodes headings[] = {
        {nodes::text("｜漢字《かんじ》の章")},
        {nodes::ruby("漢字", "かんじ"), nodes::text("の章")},
        {nodes::gaiji("「木＋越」、第3水準1-86-11"), nodes::text("の章")},
        {nodes::ruby(vrt_ir::Nodes{nodes::gaiji("「木＋越」、第3水準1-86-11"), nodes::text("字")}, "こし"),
         nodes::text("の章")},
        {nodes::text("夜が"), nodes::emphasis("傍点", nodes::text("静か")), nodes::text("だ")},
        {nodes::emphasis("傍点", nodes::text("｜点《てん》")), nodes::kaeriten("レ")},
        {nodes::text("上］下巻")},
        {nodes::text("注※")},
        {nodes::text("区切り線の話")},
        {nodes::text("中見出しの大見出し")},
        {nodes::text("「嘘」は小見出し］だ")},
    };
    constexpr std::string_view QUOTE_OPEN = "［＃「";
    constexpr std::string_view QUOTE_CLOSE = "」は中見出し］";
    for (const auto& content : headings) {
        const auto written = nodes::root({nodes::heading(2, content), nodes::para("本文")});
        const auto exported = aozora_of(written);
        SCOPED_TRACE(exported);
        const std::string line = exported.substr(0, exported.find('\n'));
        ASSERT_GT(line.size(), QUOTE_OPEN.size() + QUOTE_CLOSE.size());
        const std::string words = line.substr(0, (line.size() - QUOTE_OPEN.size() - QUOTE_CLOSE.size()) / 2);
        EXPECT_EQ(line, words + std::string(QUOTE_OPEN) + words + std::string(QUOTE_CLOSE));
        auto again = parse_to_document(exported);
        ASSERT_TRUE(again) << again.error();
        ASSERT_EQ(again->sections.size(), 1u);
        EXPECT_EQ(again->sections.front().level, 2);
        EXPECT_EQ(shape::of(again->flatten().node), shape::of(written));
    }
}

// An imported text opened in the editor and saved unchanged exports as the import reads it: its
// side lines are side lines again, not two notes.
TEST(AozoraExportRoundTrip, AnImportedTextSavedByTheEditorExportsTheSameDocument) {
    const std::string source =
        "題\n著\n猫［＃「猫」に傍線］と［＃ここから傍線］犬［＃ここで傍線終わり］が［＃「が」に丸傍点］";
    auto first = parse_to_document(source);
    ASSERT_TRUE(first) << first.error();
    const auto exported = aozora_of(saved_by_the_editor(model::tiptap::vir_to_tiptap(first->flatten().node)));
    auto again = parse_to_document(exported);
    ASSERT_TRUE(again) << exported << ": " << again.error();
    EXPECT_EQ(corpus::document_json(*again), corpus::document_json(*first)) << exported;
}

// What the writer makes in the editor: dots without a style of their own, and one box over a
// word whose second half is bold.
TEST(AozoraExportRoundTrip, WhatTheWriterMarkedInTheEditorExportsAsOneAnnotationEach) {
    const std::string id = "0190f0a2-3b4c-7d5e-8f60-000000000001";
    auto document = json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[)"
                                R"({"type":"text","text":"点","marks":[{"type":"emphasis"}]},)"
                                R"({"type":"text","text":"囲み","marks":[{"type":"box","attrs":{"id":")" +
                                id +
                                R"("}}]},)"
                                R"({"type":"text","text":"太字","marks":[{"type":"box","attrs":{"id":")" +
                                id + R"("}},{"type":"bold"}]}]}]})");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(aozora_of(saved_by_the_editor(*document)),
              "［＃ここから傍点］点［＃ここで傍点終わり］囲み［＃太字］太字［＃太字終わり］"
              "［＃「囲み［＃太字］太字［＃太字終わり］」は罫囲み］");
}

// What a writer would miss if an export and import lost it.
struct Manuscript {
    std::vector<std::pair<std::string, int>> sections;
    std::vector<std::pair<std::string, std::string>> rubies;
    std::size_t headings = 0;
    std::size_t emphases = 0;
    // Texts that hold what was once written in place of block emphasis, side lines and sizes.
    std::vector<std::string> markers;
};

bool holds_marker(std::string_view text) {
    for (std::string_view marker : {"EMPHASIS_START", "EMPHASIS_END", "SIDELINE_START", "SIDELINE_END", "FONT_SIZE:"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

void tally(const vrt_ir::VrtIrNode& node, Manuscript& out);

void tally(const vrt_ir::Nodes& nodes, Manuscript& out) {
    for (const auto& node : nodes) tally(node, out);
}

void tally(const vrt_ir::Elements& elements, Manuscript& out) {
    for (const auto& element : elements) tally(element.node, out);
}

void tally(const vrt_ir::VrtIrNode& node, Manuscript& out) {
    namespace n = vrt_ir::node;
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, n::Text>) {
                if (holds_marker(v.text)) out.markers.push_back(v.text);
            } else if constexpr (std::is_same_v<T, n::Ruby>) {
                std::string base;
                for (const auto& part : v.base) {
                    if (const auto* text = part.template as<n::Text>()) base += text->text;
                }
                out.rubies.emplace_back(std::move(base), v.text);
            } else if constexpr (std::is_same_v<T, n::Heading>) {
                ++out.headings;
                tally(v.content, out);
            } else if constexpr (std::is_same_v<T, n::Emphasis>) {
                ++out.emphases;
                tally(*v.content, out);
            } else if constexpr (std::is_same_v<T, n::SideLine> || std::is_same_v<T, n::FontSize> ||
                                 std::is_same_v<T, n::Bold>) {
                tally(*v.content, out);
            } else if constexpr (std::is_same_v<T, n::Paragraph> || std::is_same_v<T, n::Warichu>) {
                tally(v.nodes, out);
            } else if constexpr (std::is_same_v<T, n::Indentation> || std::is_same_v<T, n::Alignment> ||
                                 std::is_same_v<T, n::Table>) {
                tally(v.content, out);
            } else if constexpr (std::is_same_v<T, n::Root> || std::is_same_v<T, n::Box>) {
                tally(v.elements, out);
            }
        },
        node.value());
}

Manuscript manuscript_of(const VrtIrDocument& document) {
    Manuscript out;
    for (const auto& section : document.sections) out.sections.emplace_back(section.title, section.level);
    tally(document.flatten().node, out);
    return out;
}

std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t found = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++found;
    return found;
}

// Heading lines whose titles hold a gaiji, a ruby and an emphasis, or end in the gaiji mark, or
// hold the word of a rule, as the corpus has none.
constexpr std::string_view MARKED_HEADINGS =
    "※［＃「口＋世」、第3水準1-15-8］きさち［＃「きさち」は中見出し］\n"
    "｜木樵《きこ》りの物語［＃「木樵りの物語」は中見出し］\n"
    "夜が静か［＃「静か」に傍点］だ［＃「夜が静かだ」は小見出し］\n"
    "［＃「注※」は中見出し］注※\n"
    "区切り線の話［＃「の話」は中見出し］\n";

// The text with the marked heading lines after its first two lines (the title and the author).
std::string with_marked_headings(const std::string& source) {
    const std::size_t after = source.find('\n', source.find('\n') + 1) + 1;
    return source.substr(0, after) + std::string(MARKED_HEADINGS) + source.substr(after);
}

// A writer's round trip on real files: each importable corpus file, with the marked headings
// added, imported into a project from Shift_JIS, exported by the export runner in UTF-8 and in
// Shift_JIS, and the written file imported again with the strict parse, keeps its sections,
// headings, rubies and emphasis, with no marker text anywhere.
TEST(AozoraExportRoundTrip, ImportExportImportKeepsTheManuscriptOfEveryCorpusFile) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    int checked = 0;
    for (const auto& name : corpus::files()) {
        const auto source = with_marked_headings(corpus::read(name));
        auto first = parse_to_document(source);
        if (!first) continue;
        ++checked;
        const auto expected = manuscript_of(*first);
        EXPECT_EQ(expected.markers, std::vector<std::string>{}) << name;
        // Every section opened at a heading shows that heading.
        std::size_t opened = 0;
        for (const auto& section : first->sections) opened += section.level > 0 ? 1 : 0;
        EXPECT_EQ(expected.headings, opened) << name;

        TempDir dir;
        test_support::write_file(dir / name, text::encoding::encode_shift_jis(source).value());
        auto imported = importer::import_file(dir.path().string(), (dir / name).string(), false, std::nullopt);
        ASSERT_TRUE(imported) << name << ": " << imported.error();
        for (std::string encoding : {"utf-8", "shift_jis"}) {
            auto written = export_::run_export_internal({.project_folder = dir.path().string(),
                                                         .format = "aozora",
                                                         .target = "exports",
                                                         .bind_id = imported->bind_id,
                                                         .include_states = {"wip"},
                                                         .default_name = encoding,
                                                         .encoding = encoding});
            ASSERT_TRUE(written) << name << " " << encoding << ": " << written.error();
            auto text = text::newline::normalize_newline_code(importer::decode_import_bytes(read_file(*written)).text);
            EXPECT_FALSE(holds_marker(text)) << name << " " << encoding;
            EXPECT_EQ(count(text, "見出し］"), expected.headings) << name << " " << encoding;
            auto again = parse_to_document(text);
            ASSERT_TRUE(again) << name << " " << encoding << ": " << again.error();
            const auto read_back = manuscript_of(*again);
            EXPECT_EQ(read_back.sections, expected.sections) << name << " " << encoding;
            EXPECT_EQ(read_back.rubies, expected.rubies) << name << " " << encoding;
            EXPECT_EQ(read_back.headings, expected.headings) << name << " " << encoding;
            EXPECT_EQ(read_back.emphases, expected.emphases) << name << " " << encoding;
            EXPECT_EQ(read_back.markers, expected.markers) << name << " " << encoding;
        }
        if (expected.headings > 0) {
            auto rtf = export_::run_export_internal({.project_folder = dir.path().string(),
                                                     .format = "rtf",
                                                     .target = "exports",
                                                     .bind_id = imported->bind_id,
                                                     .include_states = {"wip"},
                                                     .default_name = "rtf"});
            ASSERT_TRUE(rtf) << name << ": " << rtf.error();
            EXPECT_EQ(count(read_file(*rtf), "\\par\\b\\fs"), expected.headings) << name;
        }
    }
    EXPECT_EQ(checked, 11);
}

}  // namespace
