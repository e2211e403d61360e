// Saving an imported manuscript into a project folder as one new bind: a node file and an
// asset record per section, arranged by heading level, and the colophon in "endofbook.json".
// Files are written directly (not through the storage broker), the bind file last, so a
// failure midway leaves only files no bind refers to.
#pragma once

#include <filesystem>
#include <string>

#include "importer/core/vrt_document.hpp"
#include "util/result.hpp"

namespace importer::persistence {

struct SavedDocument {
    std::string bind_id;
    // The virtual node id of the first entry (not its asset id).
    std::string node_id;
};

// The bind is named by the document's title, else by `fallback_title`. Error texts: "Empty
// document", or the operating system's text of a folder or file that could not be written.
Result<SavedDocument> save_document(const std::filesystem::path& project_dir,
                                    const core::vrt_document::VrtIrDocument& document,
                                    const std::string& fallback_title);

}  // namespace importer::persistence
