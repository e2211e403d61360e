/*
 * Gathers a document's body into one root element by copying, so the document stays intact;
 * section titles and levels are not carried over.
 */
#include "model/vrt_document.hpp"

namespace model::vrt_document {

vrt_ir::VrtIrElement VrtIrDocument::flatten() const {
    if (root) return *root;
    vrt_ir::node::Root out;
    for (const auto& section : sections) {
        out.elements.insert(out.elements.end(), section.elements.begin(), section.elements.end());
    }
    return vrt_ir::VrtIrElement::create(std::move(out));
}

}  // namespace model::vrt_document
