// The application's own folders: data, logs and temporary files.
#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace shell {

// The application's own folders. Each can be overridden by an environment
// variable so that tests and scripted runs keep their files in temporary folders.
struct AppPaths {
    std::filesystem::path data_dir;  // "app_state.json", "recent_projects.json", the statistics database
    std::filesystem::path log_dir;
    std::filesystem::path temp_dir;
};

// The application identifier that names its folders under the user's data folder.
inline constexpr const char* APP_IDENTIFIER = "com.ostrel.vivividi";

inline constexpr const char* DATA_DIR_ENV = "OSTREL_DATA_DIR";
inline constexpr const char* LOG_DIR_ENV = "OSTREL_LOG_DIR";
inline constexpr const char* TEMP_DIR_ENV = "OSTREL_TEMP_DIR";

// Resolves the folders from the environment: the override variables first, then
// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier, the log folder
// beneath it in "logs", and the system temporary folder. Fails when no home
// folder can be found and no override is given.
Result<AppPaths> resolve_app_paths();

}  // namespace shell
