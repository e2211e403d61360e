/*
 * Walks a text line by line, restarting one token reader on each.
 */
#include "importer/formats/aozora/text_tokens.hpp"

#include "text/newline.hpp"

namespace importer::formats::aozora::tokenizer {

// Drops the previous line's unread tokens, unless no line is left.
std::optional<std::string_view> TextTokens::next_line() {
    auto line = text::newline::next_line(text_, next_start_);
    if (line) reader_.start(*line);
    return line;
}

}  // namespace importer::formats::aozora::tokenizer
