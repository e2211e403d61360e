/*
 * Checks the table of sixteen ruby notations that the import searches for, and that it agrees with
 * the code around it. Most tests go through first_match, which runs the whole table over a line
 * and picks the winner by position and then by table order. The notation lines fix which pattern
 * wins and what it captures, and the style test feeds the output of RubyStyle::format back through
 * the same search. Two more tests hold is_base_char and the base_run descriptions to the regular
 * expressions they restate. The last one has threads ask for the table at the same time and
 * expects a single shared object.
 */
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "export/ruby_style.hpp"
#include "text/ruby_patterns.hpp"
#include "text/utf8.hpp"

namespace {

using export_::RubyStyle;
using text::ruby::ruby_patterns;

struct Found {
    int pattern = 0;  // 1-based, as the table is numbered
    std::string whole, base, reading;
    bool operator==(const Found&) const = default;
};

// Googletest finds this by argument-dependent lookup, also for a Found inside an optional. Without
// it a failed comparison would print the raw bytes of the object.
void PrintTo(const Found& f, std::ostream* os) {
    *os << "pattern " << f.pattern << " '" << f.whole << "' base '" << f.base << "' reading '" << f.reading << "'";
}

// The leftmost match over the table, the earlier pattern at equal starts.
std::optional<Found> first_match(std::string_view line) {
    std::optional<Found> best;
    std::size_t best_start = 0;
    const auto& patterns = ruby_patterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // Slot 0 receives the whole match, slots 1 and 2 the two captures. They are views into the
        // line, so the line has to outlive them; Found keeps strings of its own.
        std::array<re2::StringPiece, 3> groups;
        if (!patterns[i].regex->Match(line, 0, line.size(), RE2::UNANCHORED, groups.data(), 3)) continue;
        // A byte offset, not a count of characters; it serves only to compare matches on the same
        // line.
        auto start = static_cast<std::size_t>(groups[0].data() - line.data());
        // With >= an equal start does not replace the earlier pattern, so the order of the table
        // decides ties. For "｜漢字《かんじ》" pattern 1 starts at byte 0, and pattern 2, which would
        // start at the base after the three-byte bar, loses.
        if (best && start >= best_start) continue;
        std::array<std::string_view, 3> views = {groups[0], groups[1], groups[2]};
        auto pair = patterns[i].convert(views);
        best = Found{static_cast<int>(i + 1), std::string(views[0]), pair.base, pair.reading};
        best_start = start;
    }
    return best;
}

TEST(RubyPatterns, SixteenNotationsOnTheirEdgeLines) {
    struct Case {
        std::string_view line;
        std::optional<Found> found;
    };
    // nullopt means that no pattern in the table matches anywhere on the line. Hiragana, katakana
    // and full-width digits do not form a base without a bar. Captures stop at the first
    // delimiter: "(a/b/c)" splits at its first slash, and "｜a《b》c》" ends at the first closer. The
    // older pixiv form keeps the blank before ">" in the base but drops the one after it.
    const std::vector<Case> cases = {
        {"｜漢字《かんじ》", Found{1, "｜漢字《かんじ》", "漢字", "かんじ"}},
        {"|漢字《かんじ》", Found{1, "|漢字《かんじ》", "漢字", "かんじ"}},
        {"│漢字《かんじ》", Found{1, "│漢字《かんじ》", "漢字", "かんじ"}},
        {"これは漢字《かんじ》", Found{2, "漢字《かんじ》", "漢字", "かんじ"}},
        {"ひらがな《よみ》", std::nullopt},
        {"※［＃「口＋世」、第3水準1-15-8］《よ》",
         Found{2, "※［＃「口＋世」、第3水準1-15-8］《よ》", "※［＃「口＋世」、第3水準1-15-8］", "よ"}},
        {"｜漢字（かんじ）", Found{3, "｜漢字（かんじ）", "漢字", "かんじ"}},
        {"｜漢字(かんじ)", Found{4, "｜漢字(かんじ)", "漢字", "かんじ"}},
        {"東京（とうきょう）", Found{5, "東京（とうきょう）", "東京", "とうきょう"}},
        {"本文（注）", Found{5, "本文（注）", "本文", "注"}},
        {"HTML(HyperText)", Found{6, "HTML(HyperText)", "HTML", "HyperText"}},
        {"#漢字__かんじ__#", Found{7, "#漢字__かんじ__#", "漢字", "かんじ"}},
        {"[[rb:漢字 > かんじ]]", Found{8, "[[rb:漢字 > かんじ]]", "漢字 ", "かんじ"}},
        // The blank class is Unicode: an ideographic space after ">" is not part of the reading.
        {"[[rb:漢字>　かんじ]]", Found{8, "[[rb:漢字>　かんじ]]", "漢字", "かんじ"}},
        {"[ruby:漢字/かんじ]", Found{9, "[ruby:漢字/かんじ]", "漢字", "かんじ"}},
        {"｜漢字［かんじ］", Found{10, "｜漢字［かんじ］", "漢字", "かんじ"}},
        {"｜漢字[かんじ]", Found{11, "｜漢字[かんじ]", "漢字", "かんじ"}},
        {"漢字［かんじ］", Found{12, "漢字［かんじ］", "漢字", "かんじ"}},
        {"漢字[かんじ]", Found{13, "漢字[かんじ]", "漢字", "かんじ"}},
        {"[r:漢字/かんじ]", Found{14, "[r:漢字/かんじ]", "漢字", "かんじ"}},
        {"(漢字/かんじ)", Found{15, "(漢字/かんじ)", "漢字", "かんじ"}},
        {"(a/b/c)", Found{15, "(a/b/c)", "a", "b/c"}},
        {"<ruby>漢字<rt>かんじ</rt></ruby>", Found{16, "<ruby>漢字<rt>かんじ</rt></ruby>", "漢字", "かんじ"}},
        {"漢字［＃注記］", std::nullopt},
        {"｜a《b》c》", Found{1, "｜a《b》", "a", "b"}},
        {"カタカナ（よみ）", std::nullopt},
        {"１２３《いちにさん》", std::nullopt},
        // A gaiji in a word is part of its base, wherever it stands.
        {"はそれ※［＃「勹＜夕」、第3水準1-14-76］々《そうそう》",
         Found{2, "※［＃「勹＜夕」、第3水準1-14-76］々《そうそう》", "※［＃「勹＜夕」、第3水準1-14-76］々",
               "そうそう"}},
        {"の※［＃「特のへん＋廴＋聿」、第3水準1-87-71］陀多《かんだた》",
         Found{2, "※［＃「特のへん＋廴＋聿」、第3水準1-87-71］陀多《かんだた》",
               "※［＃「特のへん＋廴＋聿」、第3水準1-87-71］陀多", "かんだた"}},
        {"漢※［＃x］字※［＃y］《よ》", Found{2, "漢※［＃x］字※［＃y］《よ》", "漢※［＃x］字※［＃y］", "よ"}},
        // Parenthesised text that holds markup is not a reading; the ruby inside it still is.
        {"qua（これは「然《しか》り」という意味です。）", Found{2, "然《しか》", "然", "しか"}},
        {"quack（これは間投詞《かんとうし》です）", Found{2, "間投詞《かんとうし》", "間投詞", "かんとうし"}},
        {"本文（｜注）", std::nullopt},
        {"本文(注|記)", std::nullopt},
        {"｜本文（注│記）", std::nullopt},
        {"本文（注［＃記］）", std::nullopt},
        {"本文（［注］）", Found{5, "本文（［注］）", "本文", "［注］"}},
        {"(漢字/か《ん》じ)", std::nullopt},
    };
    // The pattern numbers in the cases are positions in the table, so inserting or moving a
    // pattern changes them.
    ASSERT_EQ(ruby_patterns().size(), 16u);
    for (const auto& c : cases) EXPECT_EQ(first_match(c.line), c.found) << c.line;
}

// Whatever an export writes in a style, the import reads back by that style's pattern.
TEST(RubyPatterns, ReadBackEveryStyleButStrip) {
    // Indexed by the numeric value of the style, so the entries must follow the enum's order. Two
    // pairs of styles write identical text and share a pattern, 1 and 16. The 0 stands for Strip,
    // which writes the bare base and leaves nothing to recognise.
    constexpr std::array<int, RubyStyle::COUNT> PATTERN = {1,  5,  6,  3,  4,  2,  7,  1,  8, 9,
                                                           12, 13, 10, 11, 14, 15, 16, 16, 0};
    for (auto style : RubyStyle::all()) {
        auto written = style.format("漢字", "かんじ");
        auto found = first_match(written);
        int expected = PATTERN[static_cast<std::size_t>(style)];
        if (expected == 0) {
            EXPECT_FALSE(found) << style.name();
            continue;
        }
        ASSERT_TRUE(found) << style.name();
        EXPECT_EQ(found->pattern, expected) << style.name();
        // The match has to cover all of the written text, so no delimiter is left behind in the
        // line.
        EXPECT_EQ(found->whole, written);
        // This style writes a blank before ">" and the pattern takes it into the base, so the
        // round trip adds one blank.
        EXPECT_EQ(found->base, style == RubyStyle::PixivOld ? "漢字 " : "漢字");
        EXPECT_EQ(found->reading, "かんじ");
    }
}

std::string utf8(char32_t c) {
    std::string out;
    text::utf8::encode(c, out);
    return out;
}

// The search steps back over base characters by is_base_char, so it must be the patterns'
// class exactly.
TEST(RubyPatterns, BaseCharactersAreThePatternsBaseClass) {
    // Pattern 5 at index 4: the rest of the test line is fixed, so whether it matches depends on
    // the one character put in front.
    const RE2& run = *ruby_patterns()[4].regex;  // (base run)（reading）
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // A fatal check, as a wrong class could otherwise report up to a million characters one by
        // one. The code point is cast for printing because streaming a char32_t is deleted in
        // C++20.
        ASSERT_EQ(text::ruby::is_base_char(c), RE2::FullMatch(utf8(c) + "（か）", run))
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

// A base-run shape says what its pattern reads after the run: one or more characters up to
// the first closer, none of them the opener, a line feed or the other excluded one.
TEST(RubyPatterns, BaseRunShapesDescribeTheirPatterns) {
    int shaped = 0;
    for (const auto& pattern : ruby_patterns()) {
        const auto& shape = pattern.base_run;
        // An empty opener marks a pattern without such a shape. The count at the end makes sure
        // this skip does not quietly pass over all of them.
        if (shape.opener.empty()) continue;
        ++shaped;
        auto whole = [&](std::string_view reading) {
            return fmt::format("漢a{}{}{}", shape.opener, reading, shape.closer);
        };
        std::array<re2::StringPiece, 3> groups;
        // The ideographic space at the end of the reading has to be captured too; it is not
        // trimmed.
        auto line = whole("かa　");
        ASSERT_TRUE(pattern.regex->Match(line, 0, line.size(), RE2::ANCHOR_BOTH, groups.data(), 3)) << line;
        EXPECT_EQ(groups[1], "漢a");
        EXPECT_EQ(groups[2], "かa　");
        // Each reading breaks one rule of the shape: it is empty, or it holds the opener, a line
        // feed or an additionally excluded character.
        std::vector<std::string> refused = {"", fmt::format("か{}", shape.opener), "か\n"};
        for (auto excluded : shape.also_excluded) refused.push_back(fmt::format("か{}", excluded));
        for (const auto& reading : refused) {
            auto refused_line = whole(reading);
            EXPECT_FALSE(RE2::FullMatch(refused_line, *pattern.regex)) << refused_line;
        }
        // The reading stops at the first closer.
        auto two = whole(fmt::format("か{}き", shape.closer));
        // Anchored at the start only, since the text after the first closer has to stay unmatched.
        // With 《 and 》 the line would be "漢a《か》き》" and the reading just "か".
        ASSERT_TRUE(pattern.regex->Match(two, 0, two.size(), RE2::ANCHOR_START, groups.data(), 3)) << two;
        EXPECT_EQ(groups[2], "か");
        if (!shape.gaiji_start.empty()) {
            // Two gaiji marks with a kanji between them have to be read as one base, whether a
            // mark opens the run or ends it.
            EXPECT_TRUE(RE2::FullMatch(fmt::format("{0}x］漢{0}y］《か》", shape.gaiji_start), *pattern.regex));
        }
    }
    EXPECT_EQ(shaped, 5);
}

TEST(RubyPatterns, EightThreadsRacingTheFirstUseShareOneTable) {
    constexpr int THREADS = 8;
    // Each thread counts down and then waits, so none goes on before all eight are running. The
    // number must equal the number of threads, or they would wait forever.
    std::latch start(THREADS);
    std::array<const void*, THREADS> seen{};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto& table = ruby_patterns();
            // Each thread writes a slot of its own, so no lock is needed; the joins below make the
            // values visible to the main thread.
            seen[i] = &table;
            EXPECT_TRUE(first_match("｜漢字《かんじ》"));
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto* table : seen) EXPECT_EQ(table, &ruby_patterns());
}

}  // namespace
