// RTF for Japanese word processors: one Mincho font, paragraphs, headings, character
// formatting, alignment, indentation and page breaks; the output is pure ASCII.
#pragma once

#include <string>
#include <string_view>

#include "export/exporter.hpp"
#include "export/ruby_style.hpp"

namespace export_ {

class RtfExporter final : public Exporter {
public:
    explicit RtfExporter(RubyStyle style) : style_(style) {}

    Result<std::string> export_node(const model::vrt_ir::VrtIrNode& root) const override;

private:
    RubyStyle style_;
};

void write_rtf_block(const model::vrt_ir::VrtIrNode& node, RubyStyle style, std::string& out);
void write_rtf_inline(const model::vrt_ir::VrtIrNode& node, RubyStyle style, std::string& out);

// Backslash and braces escaped, line feeds as \line, everything from U+0080 up as \uN? with
// its UTF-16 units; the input is taken as UTF-8.
std::string escape_rtf_text(std::string_view text);

}  // namespace export_
