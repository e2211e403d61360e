// The headless shell's paths for the application folders of a test inside its folder.
#pragma once
#include <filesystem>

#include "shell/app_paths.hpp"
#include "support/app_folders.hpp"

namespace test_support {

inline shell::AppPaths app_paths_in(const std::filesystem::path& root) {
    const auto folders = app_folders_in(root);
    return shell::AppPaths{folders.data_dir, folders.log_dir, folders.temp_dir};
}

}  // namespace test_support
