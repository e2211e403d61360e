/*
 * Small text helpers: one strips a single trailing newline, the other joins a ruby base's direct
 * Text children, skipping other nodes.
 */
#include "export/exporter.hpp"

namespace export_ {

using namespace importer::core::vrt_ir;

void drop_final_line_end(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
}

std::string ruby_base_text(const node::Ruby& ruby) {
    std::string base;
    for (const auto& child : ruby.base) {
        if (const auto* text = child.as<node::Text>()) base += text->text;
    }
    return base;
}

}  // namespace export_
