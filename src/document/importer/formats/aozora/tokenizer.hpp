// Cuts one line of Aozora-style text into tokens. Knows nothing of blocks spanning lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "importer/formats/aozora/token.hpp"
#include "text/ruby_patterns.hpp"

namespace importer::formats::aozora::tokenizer {

struct TokenRule {
    std::shared_ptr<const re2::RE2> pattern;  // compiled in tokenizer.cpp
    // Every match holds this text: a line without it needs no search.
    std::string_view needle;
    // Every match begins with one of these texts (read from the pattern, or for a base-run rule
    // the start of its other alternative) or at a base run (see below); neither: anything may
    // start a match. The pattern is tried only where a match may begin.
    std::vector<std::string> starts;
    // The pattern, without groups, matches its one start and nothing else: no search is needed.
    bool literal = false;
    // From the groups of one match (groups[0] is the whole match) to its token.
    std::function<Token(std::span<const std::string_view>)> build;
    // A ruby rule of this shape may also begin at a run of base characters.
    text::ruby::BaseRunShape base_run;
    // A ruby rule that opens with a start, whose base runs to the first character it excludes:
    // from a later start inside a match's base, the match has the same end and reading.
    bool same_tail_inside_base = false;
    // For such a rule whose match is a start, the base up to the first of these texts (or a line
    // feed), the first of them, the reading and the second: its groups follow from its ends.
    std::array<std::string_view, 2> base_stops{};
};

// The sixteen ruby patterns, then the annotation rules; built on first use (safe under
// concurrent first calls), read-only afterwards.
const std::vector<TokenRule>& aozora_token_rules();

// The leftmost match of any rule wins, the earlier rule at equal starts; text between
// matches becomes Text tokens. The line holds no line feed.
std::vector<Token> tokenize_line(std::string_view line);

// The same tokens one at a time, so a long line's tokens are never held at once. Each reader
// has its own state: several may read at once on one thread.
class LineTokens {
public:
    LineTokens();
    ~LineTokens();
    LineTokens(const LineTokens&) = delete;
    LineTokens& operator=(const LineTokens&) = delete;

    // Reads `line` (no line feed, kept alive by the caller) from `from`, where one of its tokens
    // begins: what follows is the rest of tokenize_line(line).
    void start(std::string_view line, std::size_t from = 0);
    std::optional<Token> next();
    // Where the next token begins: the end of the last one.
    std::size_t position() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What tokenizing does: the bytes its text searches and base-run walks pass over, and the regex
// runs it starts with the bytes their matches span.
struct TokenizeWork {
    std::size_t bytes_searched = 0;
    std::size_t regex_runs = 0;
    // The bytes the regex runs' matches span: what the engine read at the least.
    std::size_t bytes_matched = 0;
};

// Counts the tokenizing work of the calling thread while alive, so a test can tell linear work
// from quadratic without a clock.
class WorkCounter {
public:
    WorkCounter();
    ~WorkCounter();
    WorkCounter(const WorkCounter&) = delete;
    WorkCounter& operator=(const WorkCounter&) = delete;
    const TokenizeWork& work() const { return work_; }

private:
    TokenizeWork work_;
    TokenizeWork* outer_;
};

// Heading of the level with the title between the first "「" and the last "」" of the
// annotation, when there is at least one character between them.
std::optional<token::Heading> heading_token_from_annotation(std::string_view annotation, std::uint8_t level);

// A run of ASCII and full-width digits as a number, wrapping modulo 2^32.
std::uint32_t digits_value(std::string_view digits);

// "文字サイズ15" is 1.5, "２倍" is 2; 1 when the number does not read.
float font_size_value(std::string_view annotation);

}  // namespace importer::formats::aozora::tokenizer
