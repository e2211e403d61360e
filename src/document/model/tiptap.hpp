// The editor adapter: the web editor's document JSON from the stored
// representation and back. Never fails below the document level: what one side
// cannot hold is left out and logged with the prefix "[tiptap_adapter] ".
//
// What the editor has no node or mark for travels in attributes the editor
// keeps as they are, so that a load followed by a save gives the stored node
// back (with its mark wrappers in reverse nesting and without "extra"):
// - a block standing inside containers (box, indentation, alignment, block,
//   table, a nested root) carries "containers": the containers around it,
//   outermost first, each {"type", "id"} plus "chars", "align" or "feature";
//   an empty container is one empty paragraph with "emptyContainer": true;
// - a paragraph with "inlineElement": true stands for an element whose node is
//   its one inline node (a bare text, ruby, note ... under a container);
// - notes and kaeriten are inline nodes "note" and "kaeriten" with "text";
// - a gaiji whose name gives a code (a JIS X 0213 cell, a code point) carries
//   the character it names in "character", which the editor draws; only its
//   "name" is read back;
// - a ruby mark whose base is other than one text, and a warichu holding other
//   than one text, carry the stored nodes in "base" / "nodes"; they are used
//   again while the text shown is unchanged;
// - an image carries its alternative text in "alt" (when it has one); a video
//   of a provider other than "youtube" and "local" carries it in
//   "storedProvider";
// - a font size mark carries a level the editor does not show (0, or beyond
//   -3..3) in "storedLevel" beside the one shown, used while that is unchanged;
//   a colour or family mark of the empty text carries "emptyWrapper": true;
// - a side line mark carries its style: {"type": "side_line", "attrs":
//   {"style": …}} ("line" when it names none);
// - a box mark {"type": "box", "attrs": {"id": …}} carries the id of the box
//   element its run stands for. Consecutive runs with a box mark at the same
//   place among their marks (the same marks before it) stand in one box; those
//   of them whose box marks name one id make one element;
// - a block's "textAlign" "right" or "center" (what the catalog's alignment
//   actions set) places it in an alignment container when its "containers"
//   hold none.
// Every element of a saved document has an id of its own: a repeated one gives
// way, from the second on, to one made from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/tiptap_log.hpp"
#include "model/vrt_ir.hpp"
#include "util/result.hpp"

namespace model::tiptap {

// A node file wraps its content in one more object, and stored JSON may nest
// at most 127 levels, so content may nest at most this deep.
inline constexpr std::size_t MAX_CONTENT_DEPTH = 126;

// {"type": "doc", "content": [...]}: a root's elements as blocks; any other
// node as the one element it would be with a fresh id.
json::Value vir_to_tiptap(const vrt_ir::VrtIrNode& node);

// The inline editor nodes of one node under the marks of its enclosing
// wrappers (outermost first).
std::vector<json::Value> vir_inline_to_tiptap(const vrt_ir::VrtIrNode& node, std::vector<json::Value> marks);

// The editor document (or a representation root) as the representation's
// canonical JSON of one root node, ready to be stored. Null is refused
// ("Expected Tiptap doc (or V-IR root), got null"): a save must not empty a node.
Result<json::Value> normalize_content_to_vir_value(const json::Value& content);

// The editor document as a root node; null gives an empty root, a
// representation root is read as it is. Content that would nest deeper than
// MAX_CONTENT_DEPTH is refused before it is built.
Result<vrt_ir::VrtIrNode> tiptap_to_vir(const json::Value& content);

// Keeps the block's own id when "attrs"."id" is a UUID; a fresh one otherwise.
vrt_ir::VrtIrElement element_with_tiptap_id(vrt_ir::VrtIrNode node, const json::Value* attrs);

// Nesting depth of a JSON value: 0 for a scalar, 1 + the deepest member for
// arrays and objects.
std::size_t json_depth(const json::Value& value);

// The text the editor shows for a run of nodes (a ruby's base, a warichu):
// every character of text, note and kaeriten and each gaiji as the character
// its code names, or as it is written ("※［＃…］") when it names none, in
// order, without readings.
std::string shown_text(const vrt_ir::Nodes& nodes);

// The refusal of content nested `levels` deep.
std::string too_deep_message(std::size_t levels);

}  // namespace model::tiptap
