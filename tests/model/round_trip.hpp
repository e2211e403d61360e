// A node loaded into the editor and saved straight back, through the text forms
// the commands exchange: the node file's JSON text, the editor document sent to
// the UI as text, and the content text the save command receives.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "model/tiptap.hpp"
#include "vrt_builders.hpp"

namespace vrt_test {

// The stored node as the save command's schema check reads it, or the error of
// the first step that refused it.
inline Result<VrtIrNode> load_then_save(const VrtIrNode& stored) {
    auto loaded = VrtIrNode::from_json_value(J(stored.to_json_value().dump()));
    if (!loaded) return std::unexpected("stored node does not read back: " + loaded.error());
    const std::string sent = model::tiptap::vir_to_tiptap(*loaded).dump();
    auto received = json::parse(sent);
    if (!received) return std::unexpected("editor document does not read back: " + received.error());
    auto saved = model::tiptap::normalize_content_to_vir_value(*received);
    if (!saved) return std::unexpected(saved.error());
    return VrtIrNode::from_json_value(J(saved->dump()));
}

// What a round trip must keep, in document order: every block-level element id
// with its kind, every run of text with the formatting around it, every
// reading with each node of its base, annotation, image and video with all they
// hold. Runs of text under the same formatting are joined (the editor may split
// or join them).
std::vector<std::string> document_tokens(const VrtIrNode& node);

// A document over every node kind, with nesting, marks and Japanese text, in
// the shapes the importers and the editor produce.
VrtIrNode random_document(std::mt19937_64& random);

}  // namespace vrt_test
