#include "export/exporter.hpp"

namespace export_ {

using namespace importer::core::vrt_ir;

void drop_final_line_end(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
}

std::string ruby_base_text(const node::Ruby& ruby, GaijiInBase gaiji) {
    std::string base;
    for (const auto& child : ruby.base) {
        if (const auto* text = child.as<node::Text>()) {
            base += text->text;
        } else if (const auto* character = child.as<node::Gaiji>()) {
            if (gaiji == GaijiInBase::Mark) {
                base += GAIJI_MARK;
            } else {
                base.append(GAIJI_MARK).append("［＃").append(character->text).append("］");
            }
        }
    }
    return base;
}

}  // namespace export_
