#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "block_structures.hpp"
#include "document_shape.hpp"
#include "importer/formats/aozora/document.hpp"

namespace {

using importer::formats::aozora::parser::parse_in_sections;
using importer::formats::aozora::parser::parse_to_document;
using importer::formats::aozora::parser::summarize_document;
using model::vrt_document::VrtIrDocument;

// "title (level): elements" per section, one per line.
std::string sections(const VrtIrDocument& document) {
    std::string out;
    for (const auto& s : document.sections)
        out += fmt::format("{} ({}): {}\n", s.title, s.level, shape::of(s.elements));
    return out;
}

TEST(ParseToDocument, TitleAndAuthorAreTheFirstTwoNonBlankLines) {
    auto document = parse_to_document("作品名\n著者名\n\n本文");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, "作品名");
    EXPECT_EQ(document->author, "著者名");
    EXPECT_FALSE(document->colophon);
    EXPECT_FALSE(document->root);
    EXPECT_EQ(sections(*document), "はじめに (0): P(\"作品名\"), P(\"著者名\"), P(), P(\"本文\")\n");

    struct Case {
        std::string_view text;
        std::optional<std::string> title, author;
    };
    for (const auto& c : std::vector<Case>{
             {"［＃ここから２字下げ］\n著者\n本文", std::nullopt, "著者"},
             {"　　\n \t\n　作品名 \n\n著者［＃注］\n", "　作品名 ", std::nullopt},
             {"題だけ", "題だけ", std::nullopt},
             {"", std::nullopt, std::nullopt},
         }) {
        auto parsed = parse_to_document(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->title, c.title) << c.text;
        EXPECT_EQ(parsed->author, c.author) << c.text;
    }
}

// Each section that opens at a heading begins with that heading, made of its line.
TEST(ParseToDocument, HeadingsOpenSectionsTitledByWhatTheReaderSees) {
    struct Case {
        std::string_view text;
        std::string sections;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"本文", "はじめに (0): P(\"本文\")\n"},
             {"［＃「一」は中見出し］\n本文\n［＃「二」は中見出し］\n［＃「三」は大見出し］",
              "一 (2): H2(\"一\"), P(\"本文\")\n二 (2): H2(\"二\")\n三 (1): H1(\"三\")\n"},
             {"前書き\n｜第一章《だいいっしょう》［＃「第一章」は大見出し］\n本文",
              "はじめに (0): P(\"前書き\")\n第一章 (1): H1(ruby(\"第一章\"|だいいっしょう)), P(\"本文\")\n"},
             {"第※［＃「口＋世」、第3水準1-15-8］章［＃「第※章」は中見出し］",
              "第※章 (2): H2(\"第\", gaiji(「口＋世」、第3水準1-15-8), \"章\")\n"},
             // The line's one-line indentation and alignment stay around its heading.
             {"［＃５字下げ］一［＃「一」は中見出し］\n本文\n［＃地付き］［＃２字下げ］二［＃「二」は小見出し］",
              "一 (2): indent 5[H2(\"一\")], P(\"本文\")\n二 (3): align right[indent 2[H3(\"二\")]]\n"},
             // Inside a block a heading opens no section and is kept once, as a heading.
             {"本文\n［＃ここから２字下げ］\n［＃３字下げ］一［＃「一」は中見出し］\n後\n［＃ここで字下げ終わり］",
              "はじめに (0): P(\"本文\"), indent 2[indent 3[H2(\"一\")], P(\"後\")]\n"},
         }) {
        auto parsed = parse_to_document(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(sections(*parsed), c.sections) << c.text;
    }
}

TEST(ParseToDocument, ColophonRunsFromTheLastSourceMarkToTheEnd) {
    auto document = parse_to_document("本文\n底本：全集第一巻\n入力：甲\n校正：乙\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->colophon, "底本：全集第一巻\n入力：甲\n校正：乙\n");
    auto twice = parse_to_document("底本：一\n底本：二");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->colophon, "底本：二");
}

TEST(ParseToDocument, AStrictFailureGivesOnlyTheError) {
    auto document = parse_to_document("題\nひらがな《よみ》");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(), "Line 2: Found malformed Aozora ruby: ひらがな《よみ》");
}

// What a parse hands on, step by step: "open title (level)", each element's shape, "close", and
// a block's "open <shape>", "into <kind> <shape>", "close <kind>[ into <kind>]".
// Refuses the step named, as a full disk would.
class Recording final : public importer::formats::aozora::parser::SectionSink {
    using Kind = importer::formats::aozora::parser::BlockKind;
    static std::string_view name(Kind kind) {
        constexpr std::array<std::string_view, importer::formats::aozora::parser::BLOCK_KINDS> NAMES = {
            "table", "box", "indent", "align", "warichu"};
        return NAMES[static_cast<std::size_t>(kind)];
    }

public:
    explicit Recording(std::string refused = {}) : refused_(std::move(refused)) {}
    Result<void> open(std::string title, std::uint8_t level) override {
        return step(fmt::format("open {} ({})", title, level));
    }
    Result<void> add(model::vrt_ir::VrtIrElement element) override { return step(shape::of(element.node)); }
    Result<void> open_block(Kind, model::vrt_ir::VrtIrElement block) override {
        return step("open " + shape::of(block.node));
    }
    Result<void> add_into_block(Kind kind, model::vrt_ir::VrtIrElement element) override {
        return step(fmt::format("into {} {}", name(kind), shape::of(element.node)));
    }
    Result<void> add_into_warichu(model::vrt_ir::node::Paragraph paragraph) override {
        return step("into warichu " + shape::of(model::vrt_ir::VrtIrNode(std::move(paragraph))));
    }
    Result<void> close_block(Kind kind, std::optional<Kind> into) override {
        return step(fmt::format("close {}{}", name(kind), into ? " into " + std::string(name(*into)) : ""));
    }
    Result<void> close() override { return step("close"); }
    std::vector<std::string> steps;

private:
    Result<void> step(std::string what) {
        steps.push_back(what);
        if (what == refused_) return err("disk full");
        return {};
    }
    std::string refused_;
};

using Steps = std::vector<std::string>;

TEST(ParseInSections, HandsEachElementOnAsItIsPlaced) {
    constexpr std::string_view THREE =
        "［＃「一」は大見出し］\n本文\n［＃「二」は大見出し］\n本文\n［＃「三」は大見出し］\n本文";
    Recording refusing("open 二 (1)");
    auto refused = parse_in_sections(THREE, refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "disk full");
    EXPECT_EQ(refusing.steps, (Steps{"open 一 (1)", R"(H1("一"))", R"(P("本文"))", "close", "open 二 (1)"}))
        << "nothing after the refused step";

    // The parse's own failure first; what came before it was handed on as it was placed.
    Recording failing;
    auto failed = parse_in_sections(std::string(THREE) + "\nひらがな《よみ》", failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Line 7: Found malformed Aozora ruby: ひらがな《よみ》");
    EXPECT_EQ(failing.steps, (Steps{"open 一 (1)", R"(H1("一"))", R"(P("本文"))", "close", "open 二 (1)", R"(H1("二"))",
                                    R"(P("本文"))", "close", "open 三 (1)", R"(H1("三"))", R"(P("本文"))"}));

    // A range started without its end is decided at its line: the lines after it are not held.
    Recording unmatched;
    ASSERT_FALSE(parse_in_sections("［＃ここから傍点］一\n二\n三\nひらがな《よみ》", unmatched));
    EXPECT_EQ(unmatched.steps,
              (Steps{"open はじめに (0)", R"(P(note(ここから傍点), "一"))", R"(P("二"))", R"(P("三"))"}));

    Recording whole;
    auto head = parse_in_sections("題\n著者\n［＃「一」は大見出し］\n本文\n底本：x", whole);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->title, "題");
    EXPECT_EQ(head->author, "著者");
    EXPECT_EQ(head->colophon, "底本：x");
    EXPECT_EQ(whole.steps, (Steps{"open はじめに (0)", R"(P("題"))", R"(P("著者"))", "close", "open 一 (1)",
                                  R"(H1("一"))", R"(P("本文"))", R"(P("底本：x"))", "close"}));
}

// A block is handed on as its lines are placed (before the text's end: the strict failure there
// stops the parse), whatever else is open, its headings kept as in a block handed on whole, and
// what reaches the root meanwhile (a page break, a box closed) handed on as it comes, to stand
// before it.
TEST(ParseInSections, HandsABlockOnLineByLine) {
    constexpr std::string_view FAILING = "\nひらがな《よみ》";
    const struct {
        std::string_view text;
        bool fails;
        Steps steps;
    } cases[] = {
        {"一\n［＃ここから２字下げ］二\n\n［＃「三」は中見出し］\n四\n［＃「五」は小見出し］",
         true,
         {"open はじめに (0)", R"(P("一"))", "open indent 2[]", R"(into indent P("二"))", "into indent P()",
          R"(into indent H2("三"))", R"(into indent P("四"))", R"(into indent H3("五"))"}},
        {"［＃ここから２字下げ］二\n三\n［＃ここで字下げ終わり］\n［＃改ページ］",
         true,
         {"open indent 2[]", R"(into indent P("二"))", R"(into indent P("三"))", "open はじめに (0)", "close indent",
          "page_break"}},
        {"［＃ここから２字下げ］二\n［＃「三」は中見出し］",
         false,
         {"open indent 2[]", R"(into indent P("二"))", R"(into indent H2("三"))", "open はじめに (0)", "close indent",
          "close"}},
        {"［＃ここから２字下げ］［＃ここで字下げ終わり］",
         false,
         {"open indent 2[]", "open はじめに (0)", "close indent", "close"}},
        {"［＃ここから２字下げ］二\n［＃改ページ］\n三",
         true,
         {"open indent 2[]", R"(into indent P("二"))", "open はじめに (0)", "page_break", R"(into indent P("三"))"}},
        {"［＃ここから２字下げ］二\n［＃改ページ］\n三",
         false,
         {"open indent 2[]", R"(into indent P("二"))", "open はじめに (0)", "page_break", R"(into indent P("三"))",
          "close indent", "close"}},
        // A block opened inside another goes on the same way, and stands before it.
        {"［＃ここから２字下げ］二\n［＃ここから罫囲み］三\n［＃ここで罫囲み終わり］\n四",
         true,
         {"open indent 2[]", R"(into indent P("二"))", "open box[]", R"(into box P("三"))", "open はじめに (0)",
          "close box", R"(into indent P("四"))"}},
        {"［＃ここから罫囲み］\n［＃ここから２字下げ］二\n［＃ここで字下げ終わり］\n［＃ここで罫囲み終わり］",
         false,
         {"open box[]", "open indent 2[]", R"(into box P("二"))", "open はじめに (0)", "close indent", "close box",
          "close"}},
        {"［＃ここから表組み］\n一\n［＃改ページ］\n［＃「二」は中見出し］\n三",
         true,
         {"open table[]", R"(into table P("一"))", "open はじめに (0)", "page_break", R"(into table H2("二"))",
          R"(into table P("三"))"}},
        // An alignment keeps its blank lines in it.
        {"［＃ここから地付き］\n一\n\n二\n［＃ここで地付き終わり］",
         false,
         {"open align right[]", R"(into align P("一"))", "into align P()", R"(into align P("二"))", "open はじめに (0)",
          "close align", "close"}},
        // A warichu goes into the block its last line goes into, or into the section open then.
        {"［＃ここから表組み］\n［＃割り注］一\n二［＃割り注終わり］\n［＃ここで表組み終わり］",
         false,
         {"open table[]", "open warichu[]", R"(into warichu P("一"))", R"(into warichu P("二"))",
          "close warichu into table", "open はじめに (0)", "close table", "close"}},
        {"［＃割り注］一\n［＃「二」は大見出し］\n三［＃割り注終わり］",
         false,
         {"open warichu[]", R"(into warichu P("一"))", "open 二 (1)", R"(H1("二"))", R"(into warichu P("三"))",
          "close warichu", "close"}},
        // One left open goes into the section at the text's end, whatever block is open.
        {"［＃割り注］一\n［＃ここから罫囲み］二",
         false,
         {"open warichu[]", R"(into warichu P("一"))", "open box[]", R"(into warichu P("二"))", "open はじめに (0)",
          "close warichu", "close box", "close"}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.text) + (c.fails ? std::string(FAILING) : "");
        Recording recording;
        EXPECT_EQ(static_cast<bool>(parse_in_sections(text, recording)), !c.fails) << text;
        EXPECT_EQ(recording.steps, c.steps) << text;
    }
}

// The summary an analysis shows, next to what the document it stands for holds.
void expect_summary_of_the_document(std::string_view text) {
    auto document = parse_to_document(text);
    auto summary = summarize_document(text);
    if (!document) {
        ASSERT_FALSE(summary) << text;
        EXPECT_EQ(summary.error(), document.error()) << text;
        return;
    }
    ASSERT_TRUE(summary) << text << ": " << summary.error();
    EXPECT_EQ(summary->title, document->title) << text;
    EXPECT_EQ(summary->author, document->author) << text;
    EXPECT_EQ(summary->section_count, document->sections.size()) << text;
}

// The summary counts sections without building the document: headings inside open blocks,
// blocks closed at the end, page breaks and rules at the top must count as they place.
TEST(SummarizeDocument, CountsTheSectionsTheDocumentHas) {
    for (std::string_view text : {
             "",
             "題\n著者\n本文",
             "［＃「一」は大見出し］\n［＃「二」は大見出し］",
             "前書き\n［＃「一」は大見出し］\n本文\n［＃「二」は中見出し］",
             "［＃ここから２字下げ］\n［＃「一」は大見出し］\n本文\n［＃ここで字下げ終わり］\n［＃「二」は大見出し］",
             "［＃ここから表組み］\n［＃「一」は大見出し］",
             "［＃改ページ］\n［＃「一」は大見出し］［＃改ページ］",
             "［＃「一」は大見出し］\n［＃区切り線］",
             "［＃割り注］\n注\n［＃「一」は大見出し］\n［＃割り注終わり］",
             "［＃ここから地付き］\n［＃「一」は小見出し］",
             "［＃３字下げ］［＃「一」は中見出し］\n［＃地付き］本文",
             "題\nひらがな《よみ》",
             "［＃「一」は大見出し］\n［＃大見出し］",
         }) {
        expect_summary_of_the_document(text);
    }
    EXPECT_EQ(summarize_document("［＃ここから罫囲み］\n［＃「一」は大見出し］\n［＃ここで罫囲み終わり］\n本文")
                  ->section_count,
              1u);
}

// Documents of block openings, closings, headings and text lines drawn at random (fixed seed).
TEST(SummarizeDocument, AgreesWithTheDocumentOnRandomBlockStructures) {
    const std::vector<std::string_view> lines = {"［＃ここから２字下げ］",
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
                                                 "［＃地付き］本文",
                                                 "［＃３字下げ］［＃「二」は中見出し］",
                                                 "［＃ここから中寄せ］",
                                                 "［＃ここで中寄せ終わり］",
                                                 "［＃割り注］注［＃割り注終わり］",
                                                 "［＃ここで字下げ終わり］［＃「三」は小見出し］",
                                                 "［＃「一」は大見出し］［＃改ページ］",
                                                 "［＃ここから表組み］［＃「四」は大見出し］",
                                                 "［＃ここで罫囲み終わり］本文［＃ここから罫囲み］",
                                                 "［＃「あ」に傍点］",
                                                 "一［＃「一」は中見出し］",
                                                 "［＃ここから傍点］",
                                                 "［＃ここで傍点終わり］",
                                                 "［＃２倍］"};
    std::mt19937 random(1215);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = block_structures::random_text(random, lines);
        expect_summary_of_the_document(text);
        if (HasFailure()) return;
    }
}

}  // namespace
