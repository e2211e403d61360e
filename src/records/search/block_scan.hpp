// The paragraph and heading blocks of a node file's "content", found from its raw bytes without
// building the document, so that only the blocks that may hold the query are parsed.
//
//   if (auto blocks = content_blocks(bytes))  // nullopt: parse the file whole instead
//       for (const RawBlock& block : *blocks) parse(block.text_source) ...
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace search {

struct RawBlock {
    // The JSON text of the value whose text nodes make the block's text: the "node" of the
    // element form, the whole object of the typed form.
    std::string_view text_source;
    // The block's id as a JSON string, quotes included; none when the block has no text id.
    std::optional<std::string_view> id;
};

// The blocks of the file's top-level "content" in document order, as walking the parsed file
// finds them (none when there is no "content"). Nullopt for a file the scan does not settle,
// valid JSON or not: one that is not plain UTF-8 JSON with an object at the top, or that holds
// a \u escape, a repeated or escaped key, a number beyond a few digits or an exponent, deep
// nesting, or a byte-order mark. The caller checks that the file is UTF-8.
std::optional<std::vector<RawBlock>> content_blocks(std::string_view file);

}  // namespace search
