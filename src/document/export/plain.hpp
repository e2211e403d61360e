// Plain text: the manuscript's words only, one line per top-level element.
#pragma once

#include "export/exporter.hpp"

namespace export_ {

class PlainExporter final : public Exporter {
public:
    Result<std::string> export_node(const model::vrt_ir::VrtIrNode& root) const override;
};

// Whether a ruby's reading follows its base in parentheses, or the base stands alone.
enum class Readings { InParentheses, Left };

void write_plain_block(const model::vrt_ir::VrtIrNode& node, std::string& out);
void write_plain_inline(const model::vrt_ir::VrtIrNode& node, std::string& out,
                        Readings readings = Readings::InParentheses);

}  // namespace export_
