// An imported manuscript in memory, between parsing and writing: its title,
// author and colophon, and its body as sections or as one ready root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/vrt_ir.hpp"

namespace model::vrt_document {

struct VrtIrSection {
    // From the heading that opens the section; a default for the part before it.
    std::string title;
    // The section's blocks in order, without the opening heading.
    std::vector<vrt_ir::VrtIrElement> elements;
    // The opening heading's level; 0 before the first heading.
    std::uint8_t level = 0;

    friend bool operator==(const VrtIrSection&, const VrtIrSection&) = default;
};

struct VrtIrDocument {
    std::vector<VrtIrSection> sections;
    std::optional<std::string> title;
    std::optional<std::string> author;
    // From the last "底本：" to the end of the source, marker included.
    std::optional<std::string> colophon;
    // The whole body as one element holding a root node, when not in sections.
    std::optional<vrt_ir::VrtIrElement> root;

    // The whole body as one root element: a copy of `root` when present, else a
    // new root (fresh id) holding copies of every section's elements in order.
    vrt_ir::VrtIrElement flatten() const;

    friend bool operator==(const VrtIrDocument&, const VrtIrDocument&) = default;
};

}  // namespace model::vrt_document
