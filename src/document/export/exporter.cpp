/*
 * Shares the trailing-newline trim and the building of a ruby's base text among the export
 * formats, with escaping left to the text writer the caller passes in.
 */
#include "export/exporter.hpp"

namespace export_ {

using namespace model::vrt_ir;

void drop_final_line_end(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
}

void append_as_is(std::string_view text, std::string& out) { out += text; }

std::string ruby_base_text(const node::Ruby& ruby, GaijiInBase gaiji, AppendText append_text) {
    std::string base;
    for (const auto& child : ruby.base) {
        if (const auto* text = child.as<node::Text>()) {
            append_text(text->text, base);
        } else if (const auto* character = child.as<node::Gaiji>()) {
            if (gaiji == GaijiInBase::Mark) {
                base += GAIJI_MARK;
            } else {
                // The annotation is appended directly, not through append_text, so an escaping
                // writer can't alter its brackets.
                base.append(GAIJI_MARK).append("［＃").append(character->text).append("］");
            }
        }
    }
    return base;
}

}  // namespace export_
