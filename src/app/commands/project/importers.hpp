// The import commands: the feature list of the editor format, the ruby segmentation of a
// text, and the analysis and import of a text file.
#pragma once

#include <string_view>
#include <vector>

#include "ipc/command_row.hpp"
#include "json/value_fwd.hpp"

namespace commands::project::importers {

// [{"key", "label", "description", "supported"}] for every feature, supported as the editor
// format holds it.
json::Value feature_registry();

// The lenient parse of the text as [{"type": "text", "text"}] and
// [{"type": "ruby", "text": base, "ruby": reading}] segments, one per element.
json::Value ruby_text_segments(std::string_view content);

// The module's rows of the command table.
std::vector<ipc::CommandRow> rows();

}  // namespace commands::project::importers
