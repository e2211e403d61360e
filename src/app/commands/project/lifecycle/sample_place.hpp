// The place of the sample project under the system's temporary folder:
// <temp>/ostrel/vivividi/inmemory_projects/sampleproject, or "sampleproject-2", "-3", …
// while other windows show the samples there.
#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace commands::project::lifecycle {

// Makes the three folders above "sampleproject" when missing (private to this user), takes
// the first place whose project lock no process holds, deletes whatever an earlier sample
// project left there and answers its path. A sample whose lock is held is left alone.
// The temporary folder may be shared: no symbolic link is followed and no folder of another
// user is entered on the way, so the deletion cannot reach anything outside the place.
// A deletion that fails is ignored; a folder that cannot be made or used is the error.
Result<std::filesystem::path> prepare_sample_project_place(const std::filesystem::path& temp_root);

}  // namespace commands::project::lifecycle
