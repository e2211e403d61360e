// The Aozora-style import: the strict parse arranged as a document in sections, with the
// title, author and colophon found in the raw text.
#pragma once

#include <string_view>

#include "importer/core/vrt_document.hpp"
#include "util/result.hpp"

namespace importer::formats::aozora::parser {

// The text is decoded and its line ends are LF. Fails only with the strict parse's message.
Result<importer::core::vrt_document::VrtIrDocument> parse_to_document(std::string_view text);

}  // namespace importer::formats::aozora::parser
