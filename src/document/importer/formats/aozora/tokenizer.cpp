#include "importer/formats/aozora/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>
#include <unicode/utf8.h>

#include "text/encoding/encoding.hpp"
#include "text/find.hpp"

namespace importer::formats::aozora::tokenizer {
namespace {

using Groups = std::span<const std::string_view>;

constexpr std::string_view FULL_WIDTH_ZERO = "０";  // U+FF10; ０ to ９ are EF BC 90 to EF BC 99

// Reads a full-width digit at `at`, or nothing.
std::optional<int> full_width_digit(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || text.compare(at, 2, FULL_WIDTH_ZERO.substr(0, 2)) != 0) return std::nullopt;
    auto last = static_cast<unsigned char>(text[at + 2]);
    if (last < 0x90 || last > 0x99) return std::nullopt;
    return last - 0x90;
}

std::string ascii_digits(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (auto digit = full_width_digit(text, i)) {
            out += static_cast<char>('0' + *digit);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string remove_all(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
    return text;
}

Token annotation_token(std::string_view annotation) {
    constexpr std::array<std::string_view, 3> LEVELS = {"大見出し", "中見出し", "小見出し"};
    for (std::uint8_t level = 1; level <= LEVELS.size(); ++level) {
        if (annotation.find(LEVELS[level - 1]) == std::string_view::npos) continue;
        if (auto heading = heading_token_from_annotation(annotation, level)) return *heading;
    }
    return token::Note{std::string(annotation)};
}

template <class T>
Token unit(Groups) {
    return T{};
}

// Every match lies between the least and the greatest string the pattern can match, so all
// share the start those two share; when the two are one string, it is the only match. A
// pattern opening with the bar class starts with one of the bars.
void read_starts(TokenRule& rule) {
    constexpr std::string_view BAR_CLASS = "[｜|│]";
    const std::string_view pattern = rule.pattern->pattern();
    if (pattern.starts_with(BAR_CLASS) && pattern.size() > BAR_CLASS.size() &&
        std::string_view("*+?{").find(pattern[BAR_CLASS.size()]) == std::string_view::npos) {
        rule.starts = {"｜", "|", "│"};
        return;
    }
    std::string least;
    std::string greatest;
    if (!rule.pattern->PossibleMatchRange(&least, &greatest, 64)) return;
    rule.literal = !least.empty() && least == greatest && rule.pattern->NumberOfCapturingGroups() == 0;
    std::size_t shared = 0;
    while (shared < least.size() && shared < greatest.size() && least[shared] == greatest[shared]) ++shared;
    least.resize(shared);
    if (!least.empty()) rule.starts.push_back(std::move(least));
}

std::vector<TokenRule> build_rules() {
    std::vector<TokenRule> rules;
    // The ruby notations first, sharing the ruby table's compiled patterns.
    constexpr std::array<std::string_view, 16> RUBY_NEEDLES = {
        "《", "《", "（", "(", "（", "(", "__#", "[[rb:", "[ruby:", "［", "[", "［", "[", "[r:", "/", "<ruby>",
    };
    // Of the notations opening with a bar, those read as a bar, a base up to the first of two
    // texts, that text, a reading and the other.
    constexpr std::array<std::array<std::string_view, 2>, 16> BASE_STOPS = {{
        {"《", "》"},
        {},
        {"（", "）"},
        {"(", ")"},
        {},
        {},
        {},
        {},
        {},
        {"［", "］"},
        {"[", "]"},
    }};
    const auto& ruby = text::ruby::ruby_patterns();
    for (std::size_t i = 0; i < ruby.size(); ++i) {
        rules.push_back({ruby[i].regex,
                         RUBY_NEEDLES[i],
                         {},
                         false,
                         [entry = ruby[i]](Groups groups) -> Token {
                             auto pair = entry.convert(groups);
                             return token::Ruby{std::move(pair.base), std::move(pair.reading)};
                         },
                         ruby[i].base_run});
        if (ruby[i].base_run.opener.empty()) {
            read_starts(rules.back());
            rules.back().same_tail_inside_base = true;
            rules.back().base_stops = BASE_STOPS[i];
        } else if (!ruby[i].base_run.gaiji_start.empty()) {
            rules.back().starts = {std::string(ruby[i].base_run.gaiji_start)};
        }
    }

    auto add = [&rules](std::string_view needle, std::string pattern, auto build) {
        auto regex = std::make_shared<const RE2>(pattern, RE2::Quiet);
        if (!regex->ok()) {
            // A constant of this file that does not compile is a defect, not an input error.
            fmt::print(stderr, "token rule does not compile: {}: {}\n", pattern, regex->error());
            std::abort();
        }
        rules.push_back({std::move(regex), needle, {}, false, std::move(build), {}});
        read_starts(rules.back());
    };
    constexpr std::string_view OPEN = "［＃";
    constexpr std::string_view NUMBER = "([０-９0-9]+)";
    auto g = [](Groups groups, std::size_t i) { return std::string(groups[i]); };

    // A heading quotes its words as written: the bracketed notation inside the quote (a gaiji's
    // or a bold's annotation, a reading in brackets) is part of it, so the quote runs to the
    // level's word. First of the annotations: one of them inside would otherwise be read first.
    add("見出し］", "［＃「((?:[^］]|［[^］]*］)+)」は(大|中|小)見出し］", [g](Groups gs) -> Token {
        const std::uint8_t level = gs[2] == "大" ? 1 : gs[2] == "中" ? 2 : 3;
        return token::Heading{level, g(gs, 1)};
    });

    add("字下げ］", fmt::format("［＃ここから{}字下げ］", NUMBER),
        [](Groups gs) -> Token { return token::IndentStart{digits_value(gs[1])}; });
    add("字下げ］", fmt::format("［＃{}字下げ］", NUMBER),
        [](Groups gs) -> Token { return token::Indent{digits_value(gs[1])}; });
    add(OPEN, "［＃ここで字下げ終わり］", unit<token::IndentEnd>);
    add("地付き］", "［＃(ここから地付き|地付き)］", [](Groups gs) -> Token {
        return token::AlignStart{"right", gs[1] == "地付き"};
    });
    add(OPEN, "［＃ここで地付き終わり］", unit<token::AlignEnd>);
    add("中寄せ］", "［＃(ここから中寄せ|中寄せ)］", [](Groups gs) -> Token {
        return token::AlignStart{"center", gs[1] == "中寄せ"};
    });
    add(OPEN, "［＃ここで中寄せ終わり］", unit<token::AlignEnd>);
    add(OPEN, "［＃割り注］", unit<token::WarichuStart>);
    add(OPEN, "［＃割り注終わり］", unit<token::WarichuEnd>);
    add(OPEN, "［＃(改ページ|改丁)］", unit<token::PageBreak>);
    add("）入る］", "［＃([^（]+)（([^）]+)）入る］", [g](Groups gs) -> Token {
        return token::Image{g(gs, 2), g(gs, 1)};
    });
    add("※［＃", "※［＃([^］]+)］", [g](Groups gs) -> Token { return token::Gaiji{g(gs, 1)}; });
    add("［＃（", "［＃（([^）]+)）］", [g](Groups gs) -> Token { return token::Kaeriten{g(gs, 1)}; });
    // Stays inside its own brackets: a rule must not swallow the annotations beside it.
    add("区切り線", "［＃[^］]*区切り線[^］]*］", unit<token::Rule>);
    const std::string emphasis_kinds = fmt::format("{}", fmt::join(EMPHASIS_KINDS, "|"));
    add("傍点］", fmt::format("［＃「([^」]+)」に({})］", emphasis_kinds), [g](Groups gs) -> Token {
        return token::ForwardReference{token::ForwardReference::Mark::Emphasis, g(gs, 2), g(gs, 1)};
    });
    add("傍点］", fmt::format("［＃ここから({})］", emphasis_kinds),
        [g](Groups gs) -> Token { return token::EmphasisStart{g(gs, 1)}; });
    add("傍点終わり］", fmt::format("［＃ここで({})終わり］", emphasis_kinds),
        [g](Groups gs) -> Token { return token::EmphasisEnd{g(gs, 1)}; });
    add("」に傍線］", "［＃「([^」]+)」に傍線］", [g](Groups gs) -> Token {
        return token::ForwardReference{token::ForwardReference::Mark::SideLine, "solid", g(gs, 1)};
    });
    add(OPEN, "［＃ここから傍線］", [](Groups) -> Token { return token::SideLineStart{"solid"}; });
    add(OPEN, "［＃ここで傍線終わり］", unit<token::SideLineEnd>);
    add(OPEN, R"(［＃(文字サイズ\p{Nd}+|[０-９0-9]+倍)］)", [g](Groups gs) -> Token {
        return token::FontSize{font_size_value(gs[1]), g(gs, 1)};
    });
    add(OPEN, "［＃ここから表組み］", unit<token::TableStart>);
    add(OPEN, "［＃ここで表組み終わり］", unit<token::TableEnd>);
    add(OPEN, "［＃ここから罫囲み］", unit<token::BoxStart>);
    add(OPEN, "［＃ここで罫囲み終わり］", unit<token::BoxEnd>);
    add("」は罫囲み］", "［＃「([^」]+)」は罫囲み］", [g](Groups gs) -> Token {
        return token::ForwardReference{token::ForwardReference::Mark::Box, {}, g(gs, 1)};
    });
    add(OPEN, "［＃([^］]+)］", [](Groups gs) -> Token { return annotation_token(gs[1]); });
    return rules;
}

// The texts the rules require (starts and needles), each once, so a line is searched for
// each at most once. A text holding a shorter one of them (most hold "［＃") is looked for only
// when that one is there.
struct CompiledRules {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    static constexpr std::size_t MAX_TEXTS = 64;
    std::vector<TokenRule> rules = build_rules();
    std::vector<std::string_view> texts;
    std::vector<std::size_t> gate_of;
    std::vector<std::vector<std::size_t>> starts_of;
    std::vector<std::size_t> needle_of;

    CompiledRules() {
        for (const auto& rule : rules) {
            auto& starts = starts_of.emplace_back();
            for (const auto& start : rule.starts) starts.push_back(slot(start));
            if (!rule.base_run.opener.empty()) starts.push_back(slot(rule.base_run.opener));
            needle_of.push_back(slot(rule.needle));
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::size_t gate = NONE;
            for (std::size_t j = 0; j < texts.size(); ++j) {
                if (j == i || texts[j].size() >= texts[i].size() || !text::contains(texts[i], texts[j])) continue;
                if (gate == NONE || texts[j].size() < texts[gate].size()) gate = j;
            }
            gate_of.push_back(gate);
        }
        if (texts.size() > MAX_TEXTS) {
            // The rules are constants of this file: more texts than room is a defect.
            fmt::print(stderr, "token rules require {} texts, room for {}\n", texts.size(), MAX_TEXTS);
            std::abort();
        }
    }

    std::size_t slot(std::string_view text) {
        auto at = std::find(texts.begin(), texts.end(), text);
        if (at == texts.end()) at = texts.insert(at, text);
        return static_cast<std::size_t>(at - texts.begin());
    }
};

const CompiledRules& compiled_rules() {
    static const CompiledRules compiled;
    return compiled;
}

// The work of this thread's tokenizing, while a WorkCounter counts it.
thread_local TokenizeWork* counted = nullptr;

void count_searched(std::size_t bytes) {
    if (counted) counted->bytes_searched += bytes;
}

// text::find, counted.
std::size_t find_in(std::string_view text, std::string_view piece, std::size_t from) {
    const std::size_t at = text::find(text, piece, from);
    if (from < text.size()) count_searched((at == std::string_view::npos ? text.size() : at + piece.size()) - from);
    return at;
}

bool holds_piece(std::string_view text, std::string_view piece) {
    return find_in(text, piece, 0) != std::string_view::npos;
}

// The bytes and (hashed) byte pairs a line holds, marked in one pass: a text with a byte or pair
// the line lacks is not in it, found without a search. In Japanese text a search stops at most
// characters (their bytes repeat); the pairs of the texts the rules need are rarer. A mark is the
// number of the line that set it, so no table is cleared from line to line, and each byte sets
// its marks with plain stores, none waiting on the one before.
class ByteMarks {
public:
    // The tables, kept from line to line by their owner.
    struct Tables {
        std::uint16_t line = 0;
        std::array<std::uint16_t, 256> bytes{};
        std::array<std::uint16_t, 4096> pairs{};
    };

    ByteMarks(Tables& tables, std::string_view line) : tables_(tables) {
        count_searched(line.size());
        if (++tables_.line == 0) {
            // Numbers come round again: marks of old lines must not count.
            tables_.bytes.fill(0);
            tables_.pairs.fill(0);
            tables_.line = 1;
        }
        const std::uint16_t mark = tables_.line;
        unsigned before = 0;
        for (char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            tables_.bytes[byte] = mark;
            tables_.pairs[pair(before, byte)] = mark;
            before = byte;
        }
    }

    bool may_hold(std::string_view text) const {
        const std::uint16_t mark = tables_.line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (tables_.bytes[byte] != mark) return false;
            if (i > 0 && tables_.pairs[pair(static_cast<unsigned char>(text[i - 1]), byte)] != mark) return false;
        }
        return true;
    }

private:
    static std::size_t pair(unsigned before, unsigned byte) { return ((before << 6) ^ byte) % 4096; }

    Tables& tables_;
};

// Which of the required texts one line holds, found on first ask.
class LineTexts {
public:
    LineTexts(const CompiledRules& compiled, ByteMarks::Tables& tables, std::string_view line)
        : compiled_(compiled), line_(line), marks_(tables, line) {
        known_.fill(Known::Unknown);
    }

    bool holds(std::size_t slot) {
        if (slot == CompiledRules::NONE) return true;
        if (known_[slot] == Known::Unknown) {
            std::size_t gate = compiled_.gate_of[slot];
            const auto text = compiled_.texts[slot];
            bool held = holds(gate) && marks_.may_hold(text) && holds_piece(line_, text);
            known_[slot] = held ? Known::Held : Known::Missing;
        }
        return known_[slot] == Known::Held;
    }

private:
    enum class Known : std::uint8_t { Unknown, Held, Missing };
    const CompiledRules& compiled_;
    std::string_view line_;
    ByteMarks marks_;
    // On the stack: a list allocated per line costs more than many lines' searching.
    std::array<Known, CompiledRules::MAX_TEXTS> known_;
};

// Where the gaiji annotation of a base run that ends at `end` begins, going back no further
// than `from`: the first of the shape's gaiji starts after the last "］" or opener, when at
// least one character stands between it and the "］" that ends at `end`.
std::optional<std::size_t> gaiji_start_before(const text::ruby::BaseRunShape& shape, std::string_view line,
                                              std::size_t from, std::size_t end) {
    constexpr std::string_view CLOSE = "］";
    if (shape.gaiji_start.empty() || end < from + CLOSE.size() ||
        line.substr(end - CLOSE.size(), CLOSE.size()) != CLOSE) {
        return std::nullopt;
    }
    const std::size_t content_end = end - CLOSE.size();
    const std::string_view before = line.substr(from, content_end - from);
    // An opener before the last "］" would not raise the floor: looking for it no further back
    // keeps a long run of gaiji annotations linear to walk.
    std::size_t floor = 0;
    if (auto at = before.rfind(CLOSE); at != std::string_view::npos) floor = at + CLOSE.size();
    const std::string_view since_close = before.substr(floor);
    if (auto at = since_close.rfind(shape.opener); at != std::string_view::npos) floor += at + shape.opener.size();
    count_searched(2 * since_close.size());
    auto start = before.find(shape.gaiji_start, floor);
    if (start == std::string_view::npos || start + shape.gaiji_start.size() >= before.size()) return std::nullopt;
    return from + start;
}

// Where the run of ruby base characters (and gaiji annotations, where the shape allows them)
// that ends at `end` begins, going back no further than `from`. A UTF-8 sequence ends with the
// byte before `end` and is read back to its lead byte.
std::size_t base_run_start(const text::ruby::BaseRunShape& shape, std::string_view line, std::size_t from,
                           std::size_t end) {
    std::size_t at = end;
    while (at > from) {
        if (auto gaiji = gaiji_start_before(shape, line, from, at)) {
            at = *gaiji;
            continue;
        }
        std::size_t lead = at - 1;
        while (lead > from && at - lead < 4 && U8_IS_TRAIL(static_cast<std::uint8_t>(line[lead]))) --lead;
        std::int32_t index = 0;
        UChar32 c = 0;
        U8_NEXT(line.data() + lead, index, static_cast<std::int32_t>(at - lead), c);
        if (c < 0 || lead + static_cast<std::size_t>(index) != at ||
            !text::ruby::is_base_char(static_cast<char32_t>(c))) {
            break;
        }
        at = lead;
    }
    count_searched(end - at);
    return at;
}

// The places, in order, where a match of a rule with known starts may begin: where one of its
// starts stands, and where a base run ends at the rule's opener. A run cannot reach back past
// an earlier opener, so the runs come in order too. One cursor serves all of a line's searches
// for the rule and only moves forward, so however often the rule is searched again, each of
// its starts and openers is looked for once over the line.
class MatchStarts {
public:
    struct Place {
        std::size_t at;
        // For a base run, where its opener and the first closer after it stand.
        std::optional<std::pair<std::size_t, std::size_t>> run;
    };

    void reset(const TokenRule& rule, std::string_view line, std::size_t pos) {
        rule_ = &rule;
        line_ = line;
        pos_ = pos;
        close_ = 0;
        start_at_.clear();
        for (const auto& start : rule.starts) start_at_.push_back(find_in(line, start, pos));
        run_taken_ = false;
        next_run(pos);
    }

    // Drops the places before `pos`: a run that began before it now begins at or after it.
    void seek(std::size_t pos) {
        pos_ = pos;
        for (std::size_t k = 0; k < start_at_.size(); ++k) {
            if (start_at_[k] < pos) start_at_[k] = find_in(line_, rule_->starts[k], pos);
        }
        // A run whose match was taken but lost to an earlier one may still begin after `pos`.
        run_taken_ = false;
        if (run_.at == std::string_view::npos || run_.at >= pos) return;
        const std::size_t opener = run_.run->first;
        // Read back again from the opener: a gaiji annotation the position cuts is no longer part.
        const std::size_t begin = opener > pos ? base_run_start(rule_->base_run, line_, pos, opener) : opener;
        if (begin < opener) {
            run_.at = begin;
        } else {
            next_run(pos);
        }
    }

    // The next place; `at` is npos when there is none.
    Place take() {
        // The run taken last did not match: the search goes on past it.
        if (run_taken_) {
            run_taken_ = false;
            next_run(run_.run->first + rule_->base_run.opener.size());
        }
        const std::size_t start = next_start();
        const std::size_t at = std::min(start, run_.at);
        if (at == std::string_view::npos) return {at, {}};
        Place place{at, {}};
        if (at == run_.at && run_.run) {
            place.run = run_.run;
            run_taken_ = true;
        }
        if (at == start) {
            // The other alternative begins here: only the pattern can tell.
            place.run.reset();
            for (std::size_t k = 0; k < start_at_.size(); ++k) {
                if (start_at_[k] == at) start_at_[k] = find_in(line_, rule_->starts[k], at + 1);
            }
        }
        return place;
    }

private:
    std::size_t next_start() const {
        std::size_t first = std::string_view::npos;
        for (auto at : start_at_) first = std::min(first, at);
        return first;
    }

    void next_run(std::size_t from) {
        run_ = {std::string_view::npos, {}};
        const auto& shape = rule_->base_run;
        if (shape.opener.empty()) return;
        for (auto opener = find_in(line_, shape.opener, from); opener != std::string_view::npos;
             opener = find_in(line_, shape.opener, opener + shape.opener.size())) {
            // The first closer after an opener is the first after every later opener before it:
            // looked for again only once an opener has passed it.
            if (close_ <= opener) close_ = find_in(line_, shape.closer, opener + shape.opener.size());
            // Without a closer after this opener there is none after a later one either.
            if (close_ == std::string_view::npos) return;
            const std::size_t begin = base_run_start(shape, line_, pos_, opener);
            if (begin < opener) {
                run_ = {begin, std::pair{opener, close_}};
                return;
            }
        }
    }

    const TokenRule* rule_ = nullptr;
    std::string_view line_;
    std::size_t pos_ = 0;
    std::vector<std::size_t> start_at_;
    std::size_t close_ = 0;
    Place run_{std::string_view::npos, {}};
    // The run was handed out by the last take().
    bool run_taken_ = false;
};

// The next match of one rule at or after some position; searched again only once the
// position has passed its start, which keeps a long line linear.
struct NextMatch {
    enum class State { Unknown, None, Found };
    State state = State::Unknown;
    std::array<re2::StringPiece, 3> groups;
    std::size_t start = 0;
    std::size_t end = 0;
    // Set up by the line's first search of the rule.
    MatchStarts places;
    // The groups of the last match the pattern read on this line, for a rule whose later starts
    // inside that match's base share its tail; empty when there is none.
    std::array<re2::StringPiece, 3> read;
    // Where the rule's needle stands first at or after the last position searched from.
    std::size_t needle_at = 0;
};

// Where the first of the stops or a line feed begins at or after `from`, or the line's end.
std::size_t first_stop(std::string_view line, std::size_t from, const std::array<std::string_view, 2>& stops) {
    std::array<bool, 256> lead{};
    lead[static_cast<unsigned char>('\n')] = true;
    for (auto stop : stops) lead[static_cast<unsigned char>(stop.front())] = true;
    std::size_t at = from;
    for (; at < line.size(); ++at) {
        if (!lead[static_cast<unsigned char>(line[at])]) continue;
        const std::string_view rest = line.substr(at);
        if (rest.front() == '\n' || rest.starts_with(stops[0]) || rest.starts_with(stops[1])) break;
    }
    count_searched(at - from);
    return at;
}

// The groups of a match of a rule with base stops, read off the whole match: a start, the base
// up to the first stop, that stop, the reading, the other stop. The engine's own reading of
// groups is slow over a long base. False where the bytes leave any doubt.
bool groups_from_stops(const TokenRule& rule, std::array<re2::StringPiece, 3>& groups) {
    const std::string_view whole(groups[0].data(), groups[0].size());
    auto start = std::find_if(rule.starts.begin(), rule.starts.end(),
                              [&](const std::string& s) { return whole.starts_with(s); });
    if (start == rule.starts.end() || !text::encoding::is_valid_utf8(whole)) return false;
    const auto [opener, closer] = rule.base_stops;
    const std::size_t stop = first_stop(whole, start->size(), rule.base_stops);
    const std::size_t reading = stop + opener.size();
    if (stop == start->size() || !whole.substr(stop).starts_with(opener) || !whole.ends_with(closer) ||
        reading > whole.size() - closer.size()) {
        return false;
    }
    groups[1] = re2::StringPiece(whole.data() + start->size(), stop - start->size());
    groups[2] = re2::StringPiece(whole.data() + reading, whole.size() - closer.size() - reading);
    return true;
}

bool match_at(const TokenRule& rule, std::string_view line, std::size_t at, RE2::Anchor anchor, NextMatch& next) {
    if (rule.literal) {
        next.groups = {re2::StringPiece(line.data() + at, rule.starts.front().size())};
    } else {
        if (counted) ++counted->regex_runs;
        const int count = 1 + rule.pattern->NumberOfCapturingGroups();
        const bool whole_only = !rule.base_stops[0].empty();
        if (!rule.pattern->Match(line, at, line.size(), anchor, next.groups.data(), whole_only ? 1 : count))
            return false;
        if (whole_only && !groups_from_stops(rule, next.groups)) {
            const std::size_t start = static_cast<std::size_t>(next.groups[0].data() - line.data());
            rule.pattern->Match(line, start, line.size(), RE2::ANCHOR_START, next.groups.data(), count);
        }
    }
    next.state = NextMatch::State::Found;
    next.start = static_cast<std::size_t>(next.groups[0].data() - line.data());
    next.end = next.start + next.groups[0].size();
    if (counted) counted->bytes_matched += next.end - at;
    if (rule.same_tail_inside_base) next.read = next.groups;
    return true;
}

// The match from a start at `at` inside the base of the last match read: the same base's rest,
// the same reading and end. A match that lost to an earlier one is so not read again from
// each start inside it, which on a line of such starts would be quadratic.
bool match_inside_read_base(const TokenRule& rule, std::string_view line, std::size_t at, NextMatch& next) {
    const auto& [whole, base, reading] = next.read;
    if (!rule.same_tail_inside_base || whole.data() == nullptr) return false;
    const std::size_t read_start = static_cast<std::size_t>(whole.data() - line.data());
    const std::size_t base_end = static_cast<std::size_t>(base.data() - line.data()) + base.size();
    if (at <= read_start) return false;
    auto start = std::find_if(rule.starts.begin(), rule.starts.end(),
                              [&](const std::string& s) { return line.substr(at).starts_with(s); });
    if (start == rule.starts.end() || at + start->size() >= base_end) return false;
    const std::size_t end = read_start + whole.size();
    next.groups = {re2::StringPiece(line.data() + at, end - at),
                   re2::StringPiece(line.data() + at + start->size(), base_end - at - start->size()), reading};
    next.state = NextMatch::State::Found;
    next.start = at;
    next.end = end;
    return true;
}

// The match from a base run, read without the pattern where the reading settles it: a reading
// that is empty or holds an excluded character fails, a valid UTF-8 one matches. Only a reading
// that is not valid UTF-8 is left to the pattern, whose idea of a character differs.
enum class RunVerdict { Matched, Failed, AskThePattern };
RunVerdict read_run_match(const text::ruby::BaseRunShape& shape, std::string_view line, std::size_t begin,
                          std::size_t opener, std::size_t close, NextMatch& next) {
    const std::size_t from = opener + shape.opener.size();
    const std::string_view reading = line.substr(from, close - from);
    if (reading.empty() || holds_piece(reading, shape.opener) || holds_piece(reading, "\n") ||
        std::any_of(shape.also_excluded.begin(), shape.also_excluded.end(),
                    [reading](std::string_view excluded) { return holds_piece(reading, excluded); })) {
        return RunVerdict::Failed;
    }
    if (!text::encoding::is_valid_utf8(reading)) return RunVerdict::AskThePattern;
    const std::size_t end = close + shape.closer.size();
    next.groups = {re2::StringPiece(line.data() + begin, end - begin),
                   re2::StringPiece(line.data() + begin, opener - begin),
                   re2::StringPiece(reading.data(), reading.size())};
    next.state = NextMatch::State::Found;
    next.start = begin;
    next.end = end;
    return RunVerdict::Matched;
}

// An anchored try that fails can read to the line's end (an opening never closed): after this
// many, one unanchored search from the next place keeps a search linear in the line's length.
constexpr int ANCHORED_TRIES = 8;

// A match from `pos` lies after it, so it needs its needle there. The leftmost match is the
// first place a match may begin where an anchored match succeeds; trying only there spares the
// unanchored scan over text that cannot start a match.
void search(const TokenRule& rule, std::string_view line, std::size_t pos, NextMatch& next) {
    const bool first = next.state == NextMatch::State::Unknown;
    next.state = NextMatch::State::None;
    // The first needle at or after an earlier position is still the first once `pos` is not past it.
    if (first || (next.needle_at != std::string_view::npos && next.needle_at < pos))
        next.needle_at = find_in(line, rule.needle, pos);
    if (next.needle_at == std::string_view::npos) return;
    if (rule.starts.empty() && rule.base_run.opener.empty()) {
        match_at(rule, line, pos, RE2::UNANCHORED, next);
        return;
    }
    auto& places = next.places;
    if (first) {
        places.reset(rule, line, pos);
        next.read = {};
    } else {
        places.seek(pos);
    }
    int failed = 0;
    for (auto place = places.take(); place.at != std::string_view::npos; place = places.take()) {
        if (place.run) {
            const auto [opener, close] = *place.run;
            auto verdict = read_run_match(rule.base_run, line, place.at, opener, close, next);
            if (verdict == RunVerdict::Matched) return;
            if (verdict == RunVerdict::Failed) continue;
        }
        if (match_inside_read_base(rule, line, place.at, next)) return;
        if (failed == ANCHORED_TRIES) {
            match_at(rule, line, place.at, RE2::UNANCHORED, next);
            return;
        }
        if (match_at(rule, line, place.at, RE2::ANCHOR_START, next)) return;
        ++failed;
    }
}

}  // namespace

const std::vector<TokenRule>& aozora_token_rules() { return compiled_rules().rules; }

struct LineTokens::State {
    std::string_view line;
    std::size_t pos = 0;
    std::vector<NextMatch> next;
    // The rules that may match on the line, in order: a token asks only these.
    std::vector<std::size_t> possible;
    // The rule whose match begins at `pos`, once the text before it has gone out.
    std::optional<std::size_t> held;
    ByteMarks::Tables marks;
};

LineTokens::LineTokens() : state_(std::make_unique<State>()) {}

LineTokens::~LineTokens() = default;

void LineTokens::start(std::string_view line, std::size_t from) {
    auto& s = *state_;
    s.line = line;
    s.pos = from;
    s.held.reset();
    s.possible.clear();
    if (from >= line.size()) return;
    const auto& compiled = compiled_rules();
    s.next.resize(compiled.rules.size());
    // Every match from `from` on lies after it.
    LineTexts held(compiled, s.marks, line.substr(from));
    for (std::size_t i = 0; i < compiled.rules.size(); ++i) {
        const auto& starts = compiled.starts_of[i];
        bool can_start =
            starts.empty() || std::any_of(starts.begin(), starts.end(), [&](auto text) { return held.holds(text); });
        bool possible = can_start && held.holds(compiled.needle_of[i]);
        s.next[i].state = possible ? NextMatch::State::Unknown : NextMatch::State::None;
        if (possible) s.possible.push_back(i);
    }
}

std::optional<Token> LineTokens::next() {
    auto& s = *state_;
    if (s.pos >= s.line.size()) return std::nullopt;
    const auto& rules = compiled_rules().rules;
    std::size_t best = rules.size();
    if (s.held) {
        best = *std::exchange(s.held, std::nullopt);
    } else {
        for (const std::size_t i : s.possible) {
            auto& match = s.next[i];
            if (match.state == NextMatch::State::None) continue;
            if (match.state == NextMatch::State::Unknown || match.start < s.pos) search(rules[i], s.line, s.pos, match);
            if (match.state != NextMatch::State::Found) continue;
            if (best == rules.size() || match.start < s.next[best].start) best = i;
        }
    }
    if (best == rules.size()) {
        Token rest = token::Text{std::string(s.line.substr(s.pos))};
        s.pos = s.line.size();
        return rest;
    }
    const auto& match = s.next[best];
    if (match.start > s.pos) {
        Token before = token::Text{std::string(s.line.substr(s.pos, match.start - s.pos))};
        s.pos = match.start;
        s.held = best;
        return before;
    }
    std::array<std::string_view, 3> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = match.groups[i];
    s.pos = match.end;
    return rules[best].build(groups);
}

std::size_t LineTokens::position() const { return state_->pos; }

std::vector<Token> tokenize_line(std::string_view line) {
    // Kept from line to line: fresh state per line costs more than many lines' searching.
    thread_local LineTokens tokens;
    tokens.start(line);
    std::vector<Token> out;
    while (auto token = tokens.next()) out.push_back(std::move(*token));
    return out;
}

WorkCounter::WorkCounter() : outer_(counted) { counted = &work_; }

WorkCounter::~WorkCounter() { counted = outer_; }

std::optional<token::Heading> heading_token_from_annotation(std::string_view annotation, std::uint8_t level) {
    constexpr std::string_view OPEN_QUOTE = "「";
    constexpr std::string_view CLOSE_QUOTE = "」";
    auto open = annotation.find(OPEN_QUOTE);
    auto close = annotation.rfind(CLOSE_QUOTE);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    auto from = open + OPEN_QUOTE.size();
    if (close <= from) return std::nullopt;
    return token::Heading{level, std::string(annotation.substr(from, close - from))};
}

std::uint32_t digits_value(std::string_view digits) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits.size();) {
        int digit = 0;
        if (auto wide = full_width_digit(digits, i)) {
            digit = *wide;
            i += 3;
        } else {
            digit = digits[i++] - '0';
        }
        value = value * 10U + static_cast<std::uint32_t>(digit);
    }
    return value;
}

float font_size_value(std::string_view annotation) {
    auto text = ascii_digits(annotation);
    bool times = text.find("倍") != std::string::npos;
    auto number = times ? remove_all(std::move(text), "倍") : remove_all(std::move(text), "文字サイズ");
    float value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size()) return 1.0F;
    return times ? value : value / 10.0F;
}

}  // namespace importer::formats::aozora::tokenizer
