#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <re2/re2.h>

#include "corpus_support.hpp"
#include "importer/formats/aozora/tokenizer.hpp"
#include "support/corpus.hpp"
#include "text/newline.hpp"
#include "text/ruby_patterns.hpp"
#include "token_print.hpp"

namespace {

using namespace importer::formats::aozora::tokenizer;
using Tokens = std::vector<Token>;

TEST(TokenizeLine, TokensOfTheEdgeLines) {
    struct Case {
        std::string_view line;
        Tokens tokens;
    };
    using namespace token;
    const std::vector<Case> cases = {
        {"", {}},
        {"本文", {Text{"本文"}}},
        {"｜東京《とうきょう》に行く", {Ruby{"東京", "とうきょう"}, Text{"に行く"}}},
        {"私は東京《とうきょう》へ", {Text{"私は"}, Ruby{"東京", "とうきょう"}, Text{"へ"}}},
        // Rules 1 and 3 both start at the bar; the earlier one wins, however far it reaches.
        {"｜漢字（かんじ）と漢字《かんじ》", {Ruby{"漢字（かんじ）と漢字", "かんじ"}}},
        {"［＃ここから２字下げ］", {IndentStart{2}}},
        {"［＃３字下げ］", {Indent{3}}},
        {"［＃ここから１０字下げ］", {IndentStart{10}}},
        {"［＃ここから1２字下げ］", {IndentStart{12}}},
        {"［＃ここで字下げ終わり］", {IndentEnd{}}},
        {"※［＃「土へん＋竒」、第3水準1-15-67］", {Gaiji{"「土へん＋竒」、第3水準1-15-67"}}},
        {"※［＃「口＋世」、第3水準1-15-8］《よ》", {Ruby{"※［＃「口＋世」、第3水準1-15-8］", "よ"}}},
        {"［＃「第一章」は大見出し］", {Heading{1, "第一章"}}},
        {"［＃「第二章」は中見出し］", {Heading{2, "第二章"}}},
        {"［＃「序」は小見出し］", {Heading{3, "序"}}},
        {"［＃大見出し］", {Note{"大見出し"}}},
        {"［＃「」は中見出し］", {Note{"「」は中見出し"}}},
        {"［＃挿絵（fig01.png）入る］", {Image{"fig01.png", "挿絵"}}},
        {"［＃「あいう」に傍点］", {ForwardReference{ForwardReference::Mark::Emphasis, "傍点", "あいう"}}},
        {"［＃「あいう」に白丸傍点］", {ForwardReference{ForwardReference::Mark::Emphasis, "白丸傍点", "あいう"}}},
        {"［＃「あいう」に傍線］", {ForwardReference{ForwardReference::Mark::SideLine, "solid", "あいう"}}},
        {"［＃「注意」は罫囲み］", {ForwardReference{ForwardReference::Mark::Box, "", "注意"}}},
        // Words that read like the marks are the writer's text.
        {"EMPHASIS_FULL:傍点:あいう", {Text{"EMPHASIS_FULL:傍点:あいう"}}},
        {"［＃ここから傍点］あ［＃ここで傍点終わり］", {EmphasisStart{"傍点"}, Text{"あ"}, EmphasisEnd{"傍点"}}},
        {"［＃ここから傍線］［＃ここで傍線終わり］", {SideLineStart{"solid"}, SideLineEnd{}}},
        {"［＃２倍］", {FontSize{2.0F, "２倍"}}},
        {"［＃文字サイズ15］", {FontSize{1.5F, "文字サイズ15"}}},
        {"［＃文字サイズ１５］", {FontSize{1.5F, "文字サイズ１５"}}},
        {"［＃地付き］東京にて", {AlignStart{"right", true}, Text{"東京にて"}}},
        {"［＃ここから地付き］", {AlignStart{"right", false}}},
        {"［＃中寄せ］", {AlignStart{"center", true}}},
        {"［＃ここから中寄せ］", {AlignStart{"center", false}}},
        {"［＃ここで地付き終わり］［＃ここで中寄せ終わり］", {AlignEnd{}, AlignEnd{}}},
        {"［＃割り注］注［＃割り注終わり］", {WarichuStart{}, Text{"注"}, WarichuEnd{}}},
        {"［＃改ページ］［＃改丁］", {PageBreak{}, PageBreak{}}},
        {"［＃ここから表組み］［＃ここで表組み終わり］", {TableStart{}, TableEnd{}}},
        {"［＃ここから罫囲み］［＃ここで罫囲み終わり］", {BoxStart{}, BoxEnd{}}},
        {"一［＃（レ）］二", {Text{"一"}, Kaeriten{"レ"}, Text{"二"}}},
        {"［＃区切り線］", {Rule{}}},
        // A rule annotation ends at its own bracket, whatever stands beside it.
        {"［＃区切り線］本文［＃注］", {Rule{}, Text{"本文"}, Note{"注"}}},
        {"［＃注］本文［＃区切り線］", {Note{"注"}, Text{"本文"}, Rule{}}},
        {"［＃ここに区切り線を入れる］", {Rule{}}},
        {"［＃未知の注記］", {Note{"未知の注記"}}},
        {"［＃］", {Text{"［＃］"}}},
        {"あ《い》", {Text{"あ《い》"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize_line(c.line), c.tokens) << c.line;
}

TEST(TokenizeLine, NumbersWrapAndFontSizesFallBackToOne) {
    EXPECT_EQ(digits_value("４２"), 42u);
    EXPECT_EQ(digits_value("4294967297"), 1u);
    EXPECT_EQ(font_size_value("３倍"), 3.0F);
    EXPECT_EQ(font_size_value("文字サイズ5"), 0.5F);
    // "\d" admits other scripts' digits, which do not read as a number.
    EXPECT_EQ(font_size_value("文字サイズ٣"), 1.0F);
    EXPECT_EQ(tokenize_line("［＃文字サイズ٣］"), (Tokens{token::FontSize{1.0F, "文字サイズ٣"}}));
}

TEST(TokenizeLine, HeadingTitleLiesBetweenTheFirstOpeningAndTheLastClosingQuote) {
    EXPECT_EQ(heading_token_from_annotation("「a「b」c」は大見出し", 1), (token::Heading{1, "a「b」c"}));
    EXPECT_FALSE(heading_token_from_annotation("」x「は中見出し", 2));
    EXPECT_FALSE(heading_token_from_annotation("中見出し", 2));
}

// A heading's quote is read whole, the bracketed notation inside it with it, and its level is
// the word after it, whatever words the quote holds.
TEST(TokenizeLine, AHeadingsQuoteHoldsNotationAndAnyWords) {
    struct Case {
        std::string_view line;
        Tokens tokens;
    };
    using namespace token;
    const std::vector<Case> cases = {
        {"章［＃「※［＃「木＋越」、第3水準1-86-11］の章」は小見出し］",
         {Text{"章"}, Heading{3, "※［＃「木＋越」、第3水準1-86-11］の章"}}},
        {"［＃「［＃太字］序［＃太字終わり］」は大見出し］", {Heading{1, "［＃太字］序［＃太字終わり］"}}},
        {"［＃「漢字［かんじ］」は中見出し］", {Heading{2, "漢字［かんじ］"}}},
        {"［＃「中見出しの大見出し」は小見出し］", {Heading{3, "中見出しの大見出し"}}},
        {"［＃「区切り線の話」は中見出し］", {Heading{2, "区切り線の話"}}},
        // A bare closing bracket still ends the annotation it stands in.
        {"［＃「上］下」は中見出し］", {Note{"「上"}, Text{"下」は中見出し］"}}},
        {"［＃「一」は中見出し］［＃「二」は小見出し］", {Heading{2, "一"}, Heading{3, "二"}}},
        {"［＃「静か」に傍点］［＃「夜」は中見出し］",
         {ForwardReference{ForwardReference::Mark::Emphasis, "傍点", "静か"}, Heading{2, "夜"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize_line(c.line), c.tokens) << c.line;
}

// Rules are tried only where their opening text stands: the match must still be the leftmost
// one, found at a later opening when an earlier one fails, and at any of the three bars.
TEST(TokenizeLine, MatchesAreFoundWhereTheirOpeningTextStands) {
    struct Case {
        std::string_view line;
        Tokens tokens;
    };
    using namespace token;
    const std::vector<Case> cases = {
        {"<ruby>a<ruby>漢<rt>かん</rt></ruby>", {Text{"<ruby>a"}, Ruby{"漢", "かん"}}},
        {"あ［＃ここで字下げ終わり］い［＃ここで字下げ終わり］", {Text{"あ"}, IndentEnd{}, Text{"い"}, IndentEnd{}}},
        // The catch-all note starts at the first opening and wins over the later full form.
        {"［＃ここで［＃ここで字下げ終わり］", {Note{"ここで［＃ここで字下げ終わり"}}},
        {"|漢字《かんじ》", {Ruby{"漢字", "かんじ"}}},
        {"│漢字《かんじ》と｜仮名（かな）", {Ruby{"漢字", "かんじ"}, Text{"と"}, Ruby{"仮名", "かな"}}},
        {"漢字《かんじ》と《", {Ruby{"漢字", "かんじ"}, Text{"と《"}}},
        {"あ｜い《う", {Text{"あ｜い《う"}}},
        {"※［＃あ］［＃（レ）］", {Gaiji{"あ"}, Kaeriten{"レ"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize_line(c.line), c.tokens) << c.line;
}

// The tokenizer as its rules define it, with none of its shortcuts: from each position every
// rule searched over the rest of the line, the leftmost match winning, the earlier rule at
// equal starts.
Tokens tokens_by_the_rules(std::string_view line) {
    Tokens out;
    const auto& rules = aozora_token_rules();
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t best = rules.size();
        std::array<re2::StringPiece, 3> best_groups;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            std::array<re2::StringPiece, 3> groups;
            int count = 1 + rules[i].pattern->NumberOfCapturingGroups();
            if (!rules[i].pattern->Match(line, pos, line.size(), RE2::UNANCHORED, groups.data(), count)) continue;
            if (best == rules.size() || groups[0].data() < best_groups[0].data()) {
                best = i;
                best_groups = groups;
            }
        }
        if (best == rules.size()) {
            out.emplace_back(token::Text{std::string(line.substr(pos))});
            break;
        }
        auto start = static_cast<std::size_t>(best_groups[0].data() - line.data());
        if (start > pos) out.emplace_back(token::Text{std::string(line.substr(pos, start - pos))});
        std::array<std::string_view, 3> views = {best_groups[0], best_groups[1], best_groups[2]};
        out.push_back(rules[best].build(views));
        pos = start + best_groups[0].size();
    }
    return out;
}

// Lines built from the pieces the shortcuts key on (openers, closers, bars, base characters,
// broken UTF-8), spliced at random with a fixed seed, tokenize as the rules say.
TEST(TokenizeLine, ShortcutsFindWhatTheRulesFind) {
    const std::vector<std::string_view> pieces = {"《",
                                                  "》",
                                                  "［＃",
                                                  "］",
                                                  "［",
                                                  "｜",
                                                  "|",
                                                  "│",
                                                  "（",
                                                  "）",
                                                  "(",
                                                  ")",
                                                  "[",
                                                  "]",
                                                  "「",
                                                  "」",
                                                  "※",
                                                  "※［＃x］",
                                                  "※［＃《］",
                                                  "※［＃x］漢《か》",
                                                  "（か《よ》）",
                                                  "に傍点",
                                                  "は罫囲み",
                                                  "字下げ",
                                                  "ここから",
                                                  "ここで",
                                                  "終わり",
                                                  "大見出し",
                                                  "」は中見出し］",
                                                  "区切り線",
                                                  "入る",
                                                  "倍",
                                                  "２",
                                                  "3",
                                                  "/",
                                                  "#",
                                                  "__",
                                                  "<ruby>",
                                                  "<rt>",
                                                  "</rt></ruby>",
                                                  "[[rb:",
                                                  ">",
                                                  "]]",
                                                  "[ruby:",
                                                  "[r:",
                                                  "漢",
                                                  "龯",
                                                  "鿰",
                                                  "々",
                                                  "ヶ",
                                                  "ー",
                                                  "？",
                                                  "！",
                                                  "ａ",
                                                  "Ｚ",
                                                  "x",
                                                  "か",
                                                  "　",
                                                  " ",
                                                  "＃",
                                                  "𠮷",
                                                  "\xff",
                                                  "\xe4\xb8",
                                                  "\xb8\x80",
                                                  "\xed\xa0\x80",
                                                  "漢字《かんじ》",
                                                  "東京（とうきょう）",
                                                  "本文(a)",
                                                  "漢［か］",
                                                  "a[b]",
                                                  "\n"};
    std::mt19937 random(20261215);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (std::size_t n = pick(14); n > 0; --n) line += pieces[pick(pieces.size())];
        ASSERT_EQ(tokenize_line(line), tokens_by_the_rules(line)) << line;
    }
    // Runs of openings that mostly never close or fail at once, so a rule fails at many places
    // before it matches or gives up.
    const std::vector<std::string_view> openings = {
        "［＃", "［＃］", "※［＃", "※［＃］", "｜a",      "｜》",       "[[rb:",    "漢（",        "漢《",
        "か",   "］",     "》",    "）",      "］《よ》", "[[rb:a>b]]", "［＃注］", "｜漢《かん》"};
    for (int i = 0; i < 1000; ++i) {
        std::string line;
        for (std::size_t n = pick(60); n > 0; --n) line += openings[pick(openings.size())];
        ASSERT_EQ(tokenize_line(line), tokens_by_the_rules(line)) << line;
    }
    // Annotations holding the start of a ruby whose base runs on past them, so the ruby's match
    // loses to the annotation and is found again from the starts inside its base.
    const std::vector<std::string_view> overtaken = {"［＃x｜］",  "［＃x|］", "［＃x[[rb:］", "［＃x[ruby:］",
                                                     "［＃x[r:］", "［＃x(］", "［＃x#］",     "※［＃x｜］",
                                                     "《y》",      "（よみ）", "(yomi)",       ">y]]",
                                                     "/y]",        "/y)",      "__y__#",       "｜",
                                                     "(",          "漢",       "》",           "/",
                                                     "［＃",       "］"};
    for (int i = 0; i < 2000; ++i) {
        std::string line;
        for (std::size_t n = pick(40); n > 0; --n) line += overtaken[pick(overtaken.size())];
        ASSERT_EQ(tokenize_line(line), tokens_by_the_rules(line)) << line;
    }
}

TEST(TokenizeLine, CorpusLinesTokenizeAsTheRulesSay) {
    OSTREL_SKIP_WITHOUT_CORPUS();
    for (const auto& name : corpus::files()) {
        auto text = corpus::read(name);
        for (auto line : text::newline::split_lines(text)) {
            ASSERT_EQ(tokenize_line(line), tokens_by_the_rules(line)) << name << ": " << line;
        }
    }
}

// Read one token at a time, a line gives tokenize_line's tokens, and a reader started where any
// of them begins gives the rest of them: the parser reads on from inside a line.
TEST(LineTokens, ReadFromWhereATokenBeginsGivesTheRestOfTheLine) {
    auto check = [](std::string_view line) {
        LineTokens reader;
        reader.start(line);
        Tokens tokens;
        std::vector<std::size_t> begins{0};
        while (auto token = reader.next()) {
            tokens.push_back(std::move(*token));
            begins.push_back(reader.position());
        }
        ASSERT_EQ(tokens, tokenize_line(line)) << line;
        ASSERT_EQ(begins.back(), line.size()) << line;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            LineTokens rest;
            rest.start(line, begins[k]);
            for (std::size_t i = k; i < tokens.size(); ++i) ASSERT_EQ(rest.next(), tokens[i]) << line << " from " << k;
            ASSERT_EQ(rest.next(), std::nullopt) << line;
        }
    };
    check("");
    const std::vector<std::string_view> pieces = {"［＃x｜］",
                                                  "※［＃x｜］",
                                                  "《y》",
                                                  "（よみ）",
                                                  "｜",
                                                  "漢",
                                                  "》",
                                                  "［＃",
                                                  "］",
                                                  "［＃注］",
                                                  "か",
                                                  "｜漢《かん》",
                                                  "［＃ここから傍点］",
                                                  "［＃ここで傍点終わり］",
                                                  "［＃２倍］",
                                                  "[[rb:a>b]]"};
    std::mt19937 random(20261216);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int i = 0; i < 300; ++i) {
        std::string line;
        for (std::size_t n = pick(30); n > 0; --n) line += pieces[pick(pieces.size())];
        check(line);
    }
    OSTREL_SKIP_WITHOUT_CORPUS();
    for (const auto& name : corpus::files()) {
        auto text = corpus::read(name);
        for (auto line : text::newline::split_lines(text)) check(line);
    }
}

// A line of one notation repeated, with plain text after each: four times the line takes about
// four times the work, for every ruby pattern, the bars, the annotation openers, openings that
// never close, and rubies whose matches the annotations around their starts overtake.
TEST(TokenizeLine, WorkGrowsWithTheLineNotFaster) {
    struct Case {
        std::string_view unit;
        std::size_t rubies_per_unit;
        // Once at the line's end: the close of a ruby whose every start the annotations overtake,
        // or of one whose base is every unit.
        std::string_view tail = {};
        std::size_t tail_rubies = 0;
        std::string_view filler = "ああああああああああ";
    };
    const std::vector<Case> cases = {
        {"｜漢字《かんじ》", 1},
        {"漢字《かんじ》", 1},
        {"｜漢字（かんじ）", 1},
        {"|漢字(かんじ)", 1},
        {"漢字（かんじ）", 1},
        {"漢字(かんじ)", 1},
        {"#漢字__かんじ__#", 1},
        {"[[rb:漢字 > かんじ]]", 1},
        {"[ruby:漢字/かんじ]", 1},
        {"｜漢字［かんじ］", 1},
        {"|漢字[かんじ]", 1},
        {"漢字［かんじ］", 1},
        {"漢字[かんじ]", 1},
        {"[r:漢字/かんじ]", 1},
        {"(漢字/かんじ)", 1},
        {"<ruby>漢字<rt>かんじ</rt></ruby>", 1},
        {"※［＃「口＋世」、第3水準1-15-8］《よ》", 1},
        {"｜漢字|かな│カナ", 0},
        {"［＃", 0},
        {"※［＃", 0},
        {"い［＃「あ」に傍点］", 0},
        {"[[rb:", 0},
        {"(a", 0},
        {"漢（", 0},
        {"［＃x｜］", 0, "《y》"},
        {"［＃x｜］", 0, "（よみ）"},
        {"［＃x|］", 0, "(yomi)"},
        {"［＃x[[rb:］", 0, ">y]]"},
        {"［＃x[ruby:］", 0, "/y]"},
        {"［＃x[r:］", 0, "/y]"},
        {"［＃x(］", 0, "/y)"},
        {"※［＃x｜］", 0, "《y》"},
        {"※［＃x］", 0, "《y》", 1, ""},
    };
    auto work_for = [](const Case& c, std::size_t units) {
        std::string line;
        for (std::size_t i = 0; i < units; ++i) line += std::string(c.unit) + std::string(c.filler);
        line += c.tail;
        WorkCounter counter;
        const auto tokens = tokenize_line(line);
        const auto rubies = std::count_if(tokens.begin(), tokens.end(),
                                          [](const Token& t) { return std::holds_alternative<token::Ruby>(t); });
        EXPECT_EQ(static_cast<std::size_t>(rubies), units * c.rubies_per_unit + c.tail_rubies) << c.unit;
        return counter.work();
    };
    for (const auto& c : cases) {
        const auto small = work_for(c, 500);
        const auto large = work_for(c, 2000);
        EXPECT_LE(large.bytes_searched, 5 * small.bytes_searched) << c.unit;
        EXPECT_LE(large.regex_runs, 5 * small.regex_runs) << c.unit;
        EXPECT_LE(large.bytes_matched, 5 * small.bytes_matched) << c.unit;
    }
}

// One reader over more lines than it numbers its marks for: each line gets its own tokens, and a
// plain line searches no more than the first plain line did, whatever lines came long before.
TEST(LineTokens, OneReaderOverManyLinesReadsEachAsAFreshOne) {
    constexpr std::size_t PLAIN_LINES = 70'000;
    const std::string plain = "あいうえお";
    const std::vector<std::string> marked = {
        "｜青空《あおぞら》［＃「青空」に傍点］※［＃「口＋世」、第3水準1-15-8］（よ）",
        "［＃ここから２字下げ］",
        "漢字《かんじ》と(漢字/かんじ)と[[rb:漢字 > かんじ]]",
    };
    auto read = [](LineTokens& reader, std::string_view line) {
        Tokens tokens;
        reader.start(line);
        while (auto token = reader.next()) tokens.push_back(std::move(*token));
        return tokens;
    };
    std::vector<Tokens> fresh;
    for (const auto& line : marked) {
        LineTokens reader;
        fresh.push_back(read(reader, line));
    }
    LineTokens reader;
    auto read_marked = [&] {
        for (std::size_t k = 0; k < marked.size(); ++k) ASSERT_EQ(read(reader, marked[k]), fresh[k]) << marked[k];
    };
    read_marked();
    std::size_t plain_work = 0;
    for (std::size_t i = 0; i < PLAIN_LINES; ++i) {
        WorkCounter counter;
        ASSERT_EQ(read(reader, plain), Tokens{token::Text{plain}}) << "line " << i;
        if (i == 0) plain_work = counter.work().bytes_searched;
        ASSERT_EQ(counter.work().bytes_searched, plain_work) << "line " << i;
    }
    read_marked();
}

TEST(AozoraTokenRules, RubyPatternsComeFirstAndShareTheirPrograms) {
    const auto& rules = aozora_token_rules();
    const auto& ruby = text::ruby::ruby_patterns();
    ASSERT_EQ(rules.size(), 44u);
    for (std::size_t i = 0; i < ruby.size(); ++i) EXPECT_EQ(rules[i].pattern.get(), ruby[i].regex.get());
}

TEST(AozoraTokenRules, EightThreadsRacingTheFirstUseShareOneList) {
    constexpr int THREADS = 8;
    std::latch start(THREADS);
    std::array<const void*, THREADS> seen{};
    std::array<Tokens, THREADS> tokens;
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &aozora_token_rules();
            tokens[i] = tokenize_line("私は東京《とうきょう》へ［＃「へ」に傍点］");
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(seen[i], &aozora_token_rules());
        EXPECT_EQ(tokens[i], tokens[0]);
    }
    EXPECT_EQ(tokens[0].size(), 4u);
}

}  // namespace
