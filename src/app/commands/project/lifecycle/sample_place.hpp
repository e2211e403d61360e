// The place of the sample project under the system's temporary folder:
// <temp>/ostrel/vivividi/inmemory_projects/sampleproject.
#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace commands::project::lifecycle {

// Makes the three folders above "sampleproject" when missing (private to this user) and
// deletes whatever an earlier sample project left at "sampleproject", then answers its path.
// The temporary folder may be shared: no symbolic link is followed and no folder of another
// user is entered on the way, so the deletion cannot reach anything outside the place.
// A deletion that fails is ignored; a folder that cannot be made or used is the error.
Result<std::filesystem::path> prepare_sample_project_place(const std::filesystem::path& temp_root);

}  // namespace commands::project::lifecycle
