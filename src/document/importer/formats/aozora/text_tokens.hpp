// The tokens of a whole text, line by line in its order. A long text's lines are tokenized ahead
// of the reader on threads of their own, a bounded stretch at a time; a short text, and a line too
// long to hold all its tokens at once, are tokenized by the reader as it goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "importer/formats/aozora/token.hpp"
#include "importer/formats/aozora/tokenizer.hpp"

namespace importer::formats::aozora::tokenizer {

class TextTokens {
public:
    // Helpers only for a text long enough to gain from them, sized by the cores the process may
    // run on.
    explicit TextTokens(std::string_view text);
    // With at most `helpers` threads of its own, whatever the text's length (0: none).
    TextTokens(std::string_view text, unsigned helpers);
    ~TextTokens();
    TextTokens(const TextTokens&) = delete;
    TextTokens& operator=(const TextTokens&) = delete;

    // The threads of its own tokenizing ahead.
    std::size_t helper_count() const { return helpers_.size(); }
    // The next line as text::newline::next_line reads it; its tokens follow.
    std::optional<std::string_view> next_line();
    // Where the line after the current one begins.
    std::size_t next_line_start() const { return next_start_; }
    // The current line's tokens, exactly those of tokenize_line.
    std::optional<Token> next();
    // Where the next token of the line begins: the end of the last one.
    std::size_t position() const;

private:
    // Consecutive lines, tokenized by one thread; or one long line, left to the reader.
    struct Stretch {
        std::vector<std::string_view> lines;
        std::vector<std::size_t> next_starts;
        bool left_to_reader = false;
        bool taken = false;
        bool done = false;
        std::vector<Token> tokens;
        // The end of each token in its line, and for each line the end of its tokens.
        std::vector<std::size_t> token_ends;
        std::vector<std::size_t> line_ends;
    };

    // A stretch to fill: one read before, its lists emptied but their room kept, so stretches
    // after the first few grow none again (and free none, which each helper's allocator
    // would take back under a lock).
    Stretch reused_stretch();
    void cut_ahead();
    static void tokenize(Stretch& stretch, LineTokens& reader);
    void help(std::stop_token stop, TokenizeWork& work);
    Stretch& first_done();

    std::string_view text_;
    std::size_t cut_ = 0;
    std::size_t next_start_ = 0;
    // Read as it comes: every line of a text without helpers, a long line of one with them.
    LineTokens reader_;
    bool reading_own_line_ = false;
    // Whether line_ is a line of the first stretch.
    bool in_stretch_ = false;
    std::size_t line_ = 0;
    std::size_t token_ = 0;

    std::deque<Stretch> stretches_;
    std::vector<Stretch> read_stretches_;
    std::mutex mutex_;
    std::deque<Stretch*> untaken_;
    std::condition_variable_any work_;
    std::condition_variable done_;
    std::vector<TokenizeWork> helper_work_;
    // Last, so the helpers stop before what they use goes.
    std::vector<std::jthread> helpers_;
};

}  // namespace importer::formats::aozora::tokenizer
