// Folders of this user in a place other users share (the temporary folder): each step is
// opened without following a link, made 0700 when missing, and refused when another user owns
// it, so nobody else can steer where the files below are written.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "util/file_descriptor.hpp"
#include "util/result.hpp"

namespace util {

// Opens `names` one below the other under `root` (which is taken as given) and answers the
// last. Failures: "{path} is not a folder" (a link, a file), "{path} belongs to another user",
// or the operating system's text.
Result<FileDescriptor> open_own_folders(const std::filesystem::path& root,
                                        std::initializer_list<std::string_view> names);

}  // namespace util
