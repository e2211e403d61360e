/*
 * Declares the model features the Aozora format supports, as a fixed set built anew on each call.
 */
#include "importer/formats/aozora/format.hpp"

namespace importer::formats::aozora {

std::set<model::Feature> AozoraFormat::supported_features() const {
    using enum model::Feature;
    return {Body, Heading, Ruby, Image, Note, Indentation, Gaiji, Kaeriten, Alignment, Warichu, PageBreak, Rule};
}

}  // namespace importer::formats::aozora
