// Aozora-style text: the words with ［＃…］ annotations and ruby in a chosen notation.
#pragma once

#include <cstdint>
#include <string>

#include "export/exporter.hpp"
#include "export/ruby_style.hpp"

namespace export_ {

class AozoraExporter final : public Exporter {
public:
    explicit AozoraExporter(RubyStyle style) : style_(style) {}

    Result<std::string> export_node(const model::vrt_ir::VrtIrNode& root) const override;

private:
    RubyStyle style_;
};

void write_aozora_block(const model::vrt_ir::VrtIrNode& node, RubyStyle style, std::string& out);
void write_aozora_inline(const model::vrt_ir::VrtIrNode& node, RubyStyle style, std::string& out);

// The annotation word of a font-size level ("文字サイズ13", "1倍"); levels beyond ±3 are clamped.
std::string aozora_font_size_label(std::int8_t level);

}  // namespace export_
