/*
 * Joins node documents, picks an exporter by format id and encodes the finished text; each step
 * stands alone and the caller chains them in that order.
 */
#include "export/output.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "export/aozora.hpp"
#include "export/plain.hpp"
#include "export/rtf.hpp"
#include "text/encoding/encoding.hpp"

namespace export_ {

namespace vrt_ir = model::vrt_ir;

void append_to_document(vrt_ir::Elements& document, vrt_ir::VrtIrNode node) {
    if (auto* root = node.as<vrt_ir::node::Root>()) {
        std::ranges::move(root->elements, std::back_inserter(document));
        return;
    }
    document.push_back(vrt_ir::VrtIrElement::create(std::move(node)));
}

std::unique_ptr<Exporter> exporter_for(std::string_view format, RubyStyle style) {
    if (format == "txt") return std::make_unique<PlainExporter>();
    if (format == "aozora") return std::make_unique<AozoraExporter>(style);
    if (format == "rtf") return std::make_unique<RtfExporter>(style);
    return nullptr;
}

std::string_view export_extension(std::string_view format) {
    // An id that exporter_for answers with null still gets "rtf" here, so an extension is no proof
    // that the format exists.
    return format == "txt" || format == "aozora" ? "txt" : "rtf";
}

std::optional<std::string> encode_for_file(std::string text, const std::optional<std::string>& encoding) {
    std::string name = encoding.value_or("utf-8");
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a non-ASCII byte in a signed char would give.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "shift_jis") return text::encoding::encode_shift_jis(text);
    return text;
}

}  // namespace export_
