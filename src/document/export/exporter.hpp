// The common face of the export formats: one document in, the file's text out (UTF-8;
// the caller converts it to the file's encoding).
#pragma once

#include <string>
#include <string_view>

#include "model/vrt_ir.hpp"
#include "util/result.hpp"

namespace export_ {

class Exporter {
public:
    virtual ~Exporter() = default;

    // Normally given a root node; any other node is written by the same rules. An error
    // fails the export.
    virtual Result<std::string> export_node(const model::vrt_ir::VrtIrNode& root) const = 0;
};

// The trailing-line-end rule of the text formats: one final "\n" removed, a second one kept.
void drop_final_line_end(std::string& text);

// The mark a text shows where a character outside the character set stands.
inline constexpr std::string_view GAIJI_MARK = "※";

// How a gaiji inside a ruby base is written: as its annotation ("※［＃…］") or as the mark alone.
enum class GaijiInBase { Annotation, Mark };

// The base text of a ruby: its direct text and gaiji children joined, other kinds skipped; each
// text as `append_text` writes it (as it is, unless the format escapes what it holds).
using AppendText = void (*)(std::string_view text, std::string& out);
void append_as_is(std::string_view text, std::string& out);
std::string ruby_base_text(const model::vrt_ir::node::Ruby& ruby, GaijiInBase gaiji,
                           AppendText append_text = append_as_is);

// A warichu's inline nodes, each given to `write`: the import makes a paragraph of each line a
// warichu spans, written as its nodes with `line_break` between two paragraphs.
template <class Write>
void write_warichu_lines(const model::vrt_ir::node::Warichu& warichu, std::string_view line_break, std::string& out,
                         Write write) {
    bool after_paragraph = false;
    for (const auto& node : warichu.nodes) {
        const auto* paragraph = node.as<model::vrt_ir::node::Paragraph>();
        if (paragraph && after_paragraph) out += line_break;
        after_paragraph = paragraph != nullptr;
        if (!paragraph) {
            write(node);
            continue;
        }
        for (const auto& child : paragraph->nodes) write(child);
    }
}

}  // namespace export_
