// Plain text: the manuscript's words only, one line per top-level element.
#pragma once

#include "export/exporter.hpp"

namespace export_ {

class PlainExporter final : public Exporter {
public:
    Result<std::string> export_node(const importer::core::vrt_ir::VrtIrNode& root) const override;
};

void write_plain_block(const importer::core::vrt_ir::VrtIrNode& node, std::string& out);
void write_plain_inline(const importer::core::vrt_ir::VrtIrNode& node, std::string& out);

}  // namespace export_
