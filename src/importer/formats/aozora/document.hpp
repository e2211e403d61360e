// The Aozora-style import: the strict parse arranged as a document in sections, with the
// title, author and colophon found in the raw text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "importer/core/vrt_document.hpp"
#include "util/result.hpp"

namespace importer::formats::aozora::parser {

// The text is decoded and its line ends are LF. Fails only with the strict parse's message.
Result<importer::core::vrt_document::VrtIrDocument> parse_to_document(std::string_view text);

// The same parse with each section handed to `take` as soon as it is complete, none kept: a long
// text's document is never held whole. A failure `take` answers is the parse's answer (after
// the strict parse's own), and no later section is handed on.
struct DocumentHead {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> colophon;
};
using TakeSection = std::function<Result<void>(importer::core::vrt_document::VrtIrSection)>;
Result<DocumentHead> parse_in_sections(std::string_view text, const TakeSection& take);

// What parse_to_document would find of the document's title, author and sections, without
// building it; fails as it does.
struct DocumentSummary {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::size_t section_count = 0;
};
Result<DocumentSummary> summarize_document(std::string_view text);

}  // namespace importer::formats::aozora::parser
