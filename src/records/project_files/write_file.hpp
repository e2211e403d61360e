// Every write of a project file and every folder made for one: the write is atomic (the old
// file or the new one, never a torn one), and a failure names the file relative to the project
// (file_names.hpp), e.g. "Cannot write \"resources/a.png\": Read-only file system (os error 30)".
// Inside the project the file's folder is reached as project_folders.hpp says, never through a
// link but "resources" and "exports" as recognised, and held open until the file is in place.
#pragma once
#include <filesystem>
#include <string_view>

#include "util/atomic_write.hpp"
#include "util/result.hpp"

namespace project_files {

// The file in its folder, held open: inside the project reached as project_folders.hpp says,
// refused as "Cannot write <file>: \"nodes\" is a link, and the project's files stay inside it";
// outside it (or with an empty `project_dir`) its folder as named.
Result<util::FileInFolder> reach_project_file(const std::filesystem::path& file,
                                              const std::filesystem::path& project_dir);

Result<void> write_project_file(const std::filesystem::path& file, std::string_view bytes,
                                const std::filesystem::path& project_dir);

// Creates the folder with its missing parents; "Cannot create folder \"<folder>\": …".
Result<void> make_project_folder(const std::filesystem::path& folder, const std::filesystem::path& project_dir);

}  // namespace project_files
