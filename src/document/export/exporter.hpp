// The common face of the export formats: one document in, the file's text out (UTF-8;
// the caller converts it to the file's encoding).
#pragma once

#include <string>
#include <string_view>

#include "importer/core/vrt_ir.hpp"
#include "util/result.hpp"

namespace export_ {

class Exporter {
public:
    virtual ~Exporter() = default;

    // Normally given a root node; any other node is written by the same rules. An error
    // fails the export.
    virtual Result<std::string> export_node(const importer::core::vrt_ir::VrtIrNode& root) const = 0;
};

// The trailing-line-end rule of the text formats: one final "\n" removed, a second one kept.
void drop_final_line_end(std::string& text);

// The mark a text shows where a character outside the character set stands.
inline constexpr std::string_view GAIJI_MARK = "※";

// How a gaiji inside a ruby base is written: as its annotation ("※［＃…］") or as the mark alone.
enum class GaijiInBase { Annotation, Mark };

// The base text of a ruby: its direct text and gaiji children joined, other kinds skipped.
std::string ruby_base_text(const importer::core::vrt_ir::node::Ruby& ruby, GaijiInBase gaiji);

}  // namespace export_
