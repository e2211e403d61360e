// The page calculator: how many manuscript pages a document fills on a character grid.
#pragma once
#include <cstdint>
#include <vector>

#include "ipc/command_row.hpp"

namespace model::vrt_ir {
class VrtIrNode;
}

// How many manuscript pages a text fills on a grid of characters per line and lines per page.
namespace commands::page_calculator {

// ⌈⌈chars ÷ per_line⌉ ÷ per_page⌉, exact over the whole 32-bit range; 0 when either size is 0.
std::uint32_t page_count(std::uint32_t chars, std::uint32_t chars_per_line, std::uint32_t lines_per_page);

// The characters (Unicode scalar values) of one inline node: text, ruby bases, wrapped
// nodes, warichu; a gaiji is one; notes, kaeriten and readings count nothing.
std::uint64_t count_node_chars(const model::vrt_ir::VrtIrNode& node);

// The characters of a node document: only the root's own paragraphs count.
std::uint64_t count_document_chars(const model::vrt_ir::VrtIrNode& document);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::page_calculator
