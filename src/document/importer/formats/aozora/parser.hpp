// Turns a whole Aozora-style text into one root element: inline tokens become the nodes of
// their line, block annotations (indentation, alignment, table, box, warichu) stay open
// across lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/vrt_ir.hpp"
#include "util/result.hpp"

namespace importer::formats::aozora::parser {

namespace vrt_ir = model::vrt_ir;

// The root element. Strict mode fails at the first leftover markup or annotation that names
// a known feature without being read as one; lenient mode never fails and keeps such markup
// as text.
Result<vrt_ir::VrtIrElement> parse_node(std::string_view text, bool strict);

// The kinds of block a text keeps open across lines; each is open at most once at a time, so a
// block is named by its kind.
enum class BlockKind : std::uint8_t { Table, Box, Indentation, Alignment, Warichu };
constexpr std::size_t BLOCK_KINDS = 5;

// Where the same parse hands the root's elements one by one as they are placed, none kept, so a
// long text's tree is never held whole. Every block comes in pieces, so a long one is not held
// either, whatever else is open: opened (its content empty), each of its elements (a warichu's
// paragraphs) added into it, closed. A closed block goes where the block given whole would go:
// after what the root was given before, or (a warichu) into the block `into` names.
class ElementSink {
public:
    virtual void add(vrt_ir::VrtIrElement element) = 0;
    virtual void open_block(BlockKind kind, vrt_ir::VrtIrElement block) = 0;
    virtual void add_into_block(BlockKind kind, vrt_ir::VrtIrElement element) = 0;
    virtual void add_into_warichu(vrt_ir::node::Paragraph paragraph) = 0;
    virtual void close_block(BlockKind kind, std::optional<BlockKind> into) = 0;

protected:
    ~ElementSink() = default;
};
// After a failure, what was handed on is all there is of the text's start.
Result<void> parse_elements(std::string_view text, bool strict, ElementSink& sink);

// The number of sections parse_to_document arranges the strict parse's root in, found without
// building it; fails exactly as the strict parse does.
Result<std::size_t> count_sections(std::string_view text);

// The lenient parse flattened: each paragraph's inline nodes as elements of their own
// followed by a "\n" text, every other block as it is.
std::vector<vrt_ir::VrtIrElement> parse_text_segment(std::string_view text);

// What a reader sees of inline nodes: text, ruby bases (not the readings), "※" for a gaiji, the
// text inside emphasis, side lines, font sizes and inline boxes.
std::string visible_text(const vrt_ir::Nodes& nodes);
std::string visible_text(const vrt_ir::VrtIrNode& node);

}  // namespace importer::formats::aozora::parser
