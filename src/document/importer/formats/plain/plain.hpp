// Plain text: one paragraph per line, nothing else recognised.
#pragma once

#include <string_view>

#include "model/format.hpp"
#include "model/vrt_document.hpp"

namespace importer::formats::plain {

class PlainFormat final : public model::format::Format {
public:
    // Body only.
    std::set<model::Feature> supported_features() const override { return {model::Feature::Body}; }
    std::string name() const override { return "Plain Text"; }
    std::vector<std::string> file_extensions() const override { return {"txt"}; }

    // A root holding one paragraph per line (an empty line an empty paragraph); no sections,
    // title, author or colophon. Never fails.
    static model::vrt_document::VrtIrDocument parse(std::string_view text);
};

}  // namespace importer::formats::plain
