// The editor adapter: the web editor's document JSON from the stored
// representation and back. Never fails below the document level: what one side
// cannot hold is left out and logged with the prefix "[tiptap_adapter] ".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "importer/core/tiptap_log.hpp"
#include "importer/core/vrt_ir.hpp"
#include "util/result.hpp"

namespace importer::core::tiptap {

// A node file wraps its content in one more object, and stored JSON may nest
// at most 127 levels, so content may nest at most this deep.
inline constexpr std::size_t kMaxContentDepth = 126;

// {"type": "doc", "content": [...]}: a root's elements as blocks; any other
// node as the one element it would be with a fresh id.
json::Value vir_to_tiptap(const vrt_ir::VrtIrNode& node);

// The blocks one element becomes: usually one; a container the editor has no
// block for gives its children's blocks, each with its own id; nothing when the
// element has no text the editor can show.
std::vector<json::Value> vir_block_to_tiptap(const vrt_ir::VrtIrElement& element);

// The inline editor nodes of one node under the marks of its enclosing
// wrappers (outermost first).
std::vector<json::Value> vir_inline_to_tiptap(const vrt_ir::VrtIrNode& node, std::vector<json::Value> marks);

// The editor document (or a representation root) as the representation's
// canonical JSON of one root node, ready to be stored.
Result<json::Value> normalize_content_to_vir_value(const json::Value& content);

// The editor document as a root node; null gives an empty root, a
// representation root is read as it is.
Result<vrt_ir::VrtIrNode> tiptap_to_vir(const json::Value& content);

// Keeps the block's own id when "attrs"."id" is a UUID; a fresh one otherwise.
vrt_ir::VrtIrElement element_with_tiptap_id(vrt_ir::VrtIrNode node, const json::Value* attrs);

// Nesting depth of a JSON value: 0 for a scalar, 1 + the deepest member for
// arrays and objects.
std::size_t json_depth(const json::Value& value);

}  // namespace importer::core::tiptap
