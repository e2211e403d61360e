// What an export and its re-import changed of a manuscript, as its writer would miss it: the
// sections (so every heading that opens one, with its title and level), the words of each and
// the kinds of their nodes.
#pragma once

#include <optional>
#include <string>

#include "model/vrt_document.hpp"

namespace cli::convert {

// The first difference between the document an export was made from and the document its text
// re-imports as, in words; nothing when the two agree. The words of a section are its plain
// text, the rubies with their readings; then the kind of each node in order (a run of texts
// counting as one) is compared, so a node read back as another kind (an image as a note) is
// named too.
std::optional<std::string> first_reimport_difference(const model::vrt_document::VrtIrDocument& exported_from,
                                                     const model::vrt_document::VrtIrDocument& reimported);

}  // namespace cli::convert
