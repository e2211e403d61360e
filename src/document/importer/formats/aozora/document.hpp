// The Aozora-style import: the strict parse arranged as a document in sections, with the
// title, author and colophon found in the raw text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "importer/formats/aozora/parser.hpp"
#include "model/vrt_document.hpp"
#include "util/result.hpp"

namespace importer::formats::aozora::parser {

// The text is decoded and its line ends are LF. Fails only with the strict parse's message.
Result<model::vrt_document::VrtIrDocument> parse_to_document(std::string_view text);

// Where the same parse puts its sections as it places them, none kept, so neither a long text's
// document nor a long section is ever held whole: each section is opened with its title and
// level, given its elements one by one, and closed. Blocks come in pieces as ElementSink's do;
// one closed into no other block goes after what the open section was given before (a warichu
// opened in an earlier section included). A failure any of these answers is the parse's answer
// (after the strict parse's own), and nothing more is handed on.
class SectionSink {
public:
    virtual Result<void> open(std::string title, std::uint8_t level) = 0;
    virtual Result<void> add(model::vrt_ir::VrtIrElement element) = 0;
    virtual Result<void> open_block(BlockKind kind, model::vrt_ir::VrtIrElement block) = 0;
    virtual Result<void> add_into_block(BlockKind kind, model::vrt_ir::VrtIrElement element) = 0;
    virtual Result<void> add_into_warichu(model::vrt_ir::node::Paragraph paragraph) = 0;
    virtual Result<void> close_block(BlockKind kind, std::optional<BlockKind> into) = 0;
    virtual Result<void> close() = 0;

protected:
    ~SectionSink() = default;
};
struct DocumentHead {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> colophon;
};
Result<DocumentHead> parse_in_sections(std::string_view text, SectionSink& sink);

// What parse_to_document would find of the document's title, author and sections, without
// building it; fails as it does.
struct DocumentSummary {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::size_t section_count = 0;
};
Result<DocumentSummary> summarize_document(std::string_view text);

}  // namespace importer::formats::aozora::parser
