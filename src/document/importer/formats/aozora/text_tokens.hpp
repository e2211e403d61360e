// The tokens of a whole text, line by line in its order, each line tokenized as it is read: a
// long line's tokens are never held at once. Tokenizing ahead on threads of their own cost more
// CPU than the import's wait it saved (their tokens handed across, freed where they were not
// made), and the node writer's thread is what keeps the parse from waiting on the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "importer/formats/aozora/token.hpp"
#include "importer/formats/aozora/tokenizer.hpp"

namespace importer::formats::aozora::tokenizer {

class TextTokens {
public:
    explicit TextTokens(std::string_view text) : text_(text) {}

    // The next line as text::newline::next_line reads it; its tokens follow.
    std::optional<std::string_view> next_line();
    // Where the line after the current one begins.
    std::size_t next_line_start() const { return next_start_; }
    // The current line's tokens, exactly those of tokenize_line.
    std::optional<Token> next() { return reader_.next(); }
    // Where the next token of the line begins: the end of the last one.
    std::size_t position() const { return reader_.position(); }

private:
    std::string_view text_;
    std::size_t next_start_ = 0;
    LineTokens reader_;
};

}  // namespace importer::formats::aozora::tokenizer
