// The real Shift_JIS corpus for end-to-end tests: decoding, and the rule that checks a
// parse kept every line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value_fwd.hpp"
#include "model/vrt_document.hpp"

namespace corpus {

// The twelve file names.
const std::vector<std::string>& files();

// The file decoded from Shift_JIS with its line ends made LF.
std::string read(const std::string& name);

// Less every "※［＃…］" and "［＃…］" (to the first "］"), the bars, the brackets and white
// space: what both a source line and a document must still show.
std::string reduce(std::string_view text);

// The reduced text of elements in document order: text, ruby bases and readings, the contents
// of emphasis, side lines, font sizes and boxes.
std::string reduced_text(const model::vrt_ir::Elements& elements);

// Every non-empty reduced line of the source, found in order in the reduced document text;
// empty, or the first line that is not.
std::string first_lost_line(std::string_view source, const std::string& document_text);

// The document as JSON with every element id replaced by its order of appearance ("1", …).
json::Value document_json(const model::vrt_document::VrtIrDocument& document);

}  // namespace corpus
