// The steps every export road shares once it has its node documents: joining them into one
// document, the exporter of a format id and the bytes of the file's encoding.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/exporter.hpp"
#include "export/ruby_style.hpp"

namespace export_ {

// A root node gives its elements, any other node becomes one element of its own.
void append_to_document(model::vrt_ir::Elements& document, model::vrt_ir::VrtIrNode node);

// "txt", "aozora" or "rtf" (exactly); none for any other id.
std::unique_ptr<Exporter> exporter_for(std::string_view format, RubyStyle style);

// "txt" for the plain and Aozora formats, "rtf" otherwise.
std::string_view export_extension(std::string_view format);

// Shift_JIS for the name "shift_jis" in any letter case, UTF-8 (no byte-order mark) for every
// other name and for none; nothing when a character has no Shift_JIS form.
std::optional<std::string> encode_for_file(std::string text, const std::optional<std::string>& encoding);

}  // namespace export_
