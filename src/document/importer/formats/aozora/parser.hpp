// Turns a whole Aozora-style text into one root element: inline tokens become the nodes of
// their line, block annotations (indentation, alignment, table, box, warichu) stay open
// across lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "importer/core/vrt_ir.hpp"
#include "util/result.hpp"

namespace importer::formats::aozora::parser {

namespace vrt_ir = importer::core::vrt_ir;

// The root element. Strict mode fails at the first leftover markup or annotation that names
// a known feature without being read as one; lenient mode never fails and keeps such markup
// as text.
Result<vrt_ir::VrtIrElement> parse_node(std::string_view text, bool strict);

// Where the same parse hands the root's elements one by one as they are placed, none kept, so a
// long text's tree is never held whole. A block (indentation, alignment, table, box) opened while
// no other block is open comes in pieces, so a long one is not held either: opened (its content
// empty), each of its elements added into it, closed. What is added to the root while it is open
// stands before it, as in the root of the block given whole.
class ElementSink {
public:
    virtual void add(vrt_ir::VrtIrElement element) = 0;
    virtual void open_block(vrt_ir::VrtIrElement block) = 0;
    virtual void add_into_block(vrt_ir::VrtIrElement element) = 0;
    virtual void close_block() = 0;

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
