// Aozora Bunko style text: ruby in 《》 and annotations in ［＃…］ (parsed by
// parser::parse_to_document).
#pragma once

#include "model/format.hpp"

namespace importer::formats::aozora {

class AozoraFormat final : public model::format::Format {
public:
    std::set<model::Feature> supported_features() const override;
    std::string name() const override { return "Aozora Bunko"; }
    std::vector<std::string> file_extensions() const override { return {"txt"}; }
};

}  // namespace importer::formats::aozora
