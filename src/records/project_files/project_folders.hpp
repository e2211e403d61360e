// The project's folders as its writes and removals reach them: from the project's own folder one
// folder at a time, never through a link, but for "resources" and "exports" themselves, which may
// lead elsewhere (pictures on another disk, exports into a synced folder). Where those two lead is
// recognised when the project opens, and logged; a link there that leads elsewhere since, or one
// put in place of a folder since, is not followed. "nodes", "binds", "AssetMetadata" and "config"
// hold the project's records and documents: they must be folders of the project itself.
#pragma once
#include <filesystem>

#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace project_files {

// Notes (again) where the project's "resources" and "exports" lead, logging a link's target. In
// a project never recognised so, no link is followed.
void recognise_linked_folders(const std::filesystem::path& project_dir);

// Whether the project's top folder `name` was a link when the project was recognised.
bool is_recognised_link(const std::filesystem::path& project_dir, const std::filesystem::path& name);

enum class Missing { Refuse, Make };

// Opens the folder `relative` (lexically normal, inside the project; empty for the project
// itself). With Missing::Make the folders missing on the way are made. A refusal names the link:
// "\"nodes\" is a link, and the project's files stay inside it", or "\"resources\" leads elsewhere
// than when the project opened"; else the operating system's text.
Result<util::FileDescriptor> open_project_folder(const std::filesystem::path& project_dir,
                                                 const std::filesystem::path& relative, Missing missing);

}  // namespace project_files
