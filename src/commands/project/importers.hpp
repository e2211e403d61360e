// The import commands' bodies that need no project: the feature list of the editor format
// and the ruby segmentation of a text.
#pragma once

#include <string_view>

#include "json/value.hpp"

namespace commands::project::importers {

// [{"key", "label", "description", "supported"}] for every feature, supported as the editor
// format holds it.
json::Value feature_registry();

// The lenient parse of the text as [{"type": "text", "text"}] and
// [{"type": "ruby", "text": base, "ruby": reading}] segments, one per element.
json::Value ruby_text_segments(std::string_view content);

}  // namespace commands::project::importers
