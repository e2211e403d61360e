// The editor adapter's log line, shared by both directions of the conversion.
#pragma once

#include <string>

namespace importer::core::tiptap {

enum class AdapterLevel { Warn, Error };

// Warn goes out with code 503 (EditorMarkStripped), Error with 504
// (EditorSanityCheckFailed).
void tiptap_adapter_log(AdapterLevel level, std::string message);

}  // namespace importer::core::tiptap
