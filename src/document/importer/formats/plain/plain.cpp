/*
 * Builds a document tree from the leaves up: lines become paragraph elements, then one root takes
 * them over.
 */
#include "importer/formats/plain/plain.hpp"

#include "text/newline.hpp"

namespace importer::formats::plain {

model::vrt_document::VrtIrDocument PlainFormat::parse(std::string_view text) {
    namespace vrt_ir = model::vrt_ir;
    vrt_ir::Elements paragraphs;
    for (auto line : text::newline::split_lines(text)) {
        vrt_ir::node::Paragraph paragraph;
        // The text is copied because `line` is only a view, and import_file empties the source
        // text before saving the document.
        if (!line.empty()) paragraph.nodes.push_back(vrt_ir::node::Text{std::string(line)});
        paragraphs.push_back(vrt_ir::VrtIrElement::create(std::move(paragraph)));
    }
    model::vrt_document::VrtIrDocument document;
    // Made after the paragraphs, so its id is the newest.
    document.root = vrt_ir::VrtIrElement::create(vrt_ir::node::Root{std::move(paragraphs)});
    return document;
}

}  // namespace importer::formats::plain
