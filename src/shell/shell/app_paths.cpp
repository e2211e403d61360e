/*
 * Works the three folder paths out of environment variables, treating an empty variable as unset;
 * no folder is created here.
 */
#include "shell/app_paths.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace shell {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

Result<std::filesystem::path> user_data_root() {
    // A relative XDG_DATA_HOME is passed over in favour of HOME, as the XDG base directory
    // specification asks.
    if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) return *xdg;
    if (auto home = env_path("HOME")) return *home / ".local" / "share";
    return err("unknown path: no home directory to place the application data in");
}

}  // namespace

Result<AppPaths> resolve_app_paths() {
    AppPaths paths;
    auto data_override = env_path(DATA_DIR_ENV);
    auto log_override = env_path(LOG_DIR_ENV);
    if (data_override) {
        paths.data_dir = *data_override;
    } else {
        auto root = user_data_root();
        if (!root) return std::unexpected(root.error());
        paths.data_dir = *root / APP_IDENTIFIER;
    }
    // Follows data_dir, so overriding only the data folder with /tmp/d puts the logs in
    // /tmp/d/logs.
    paths.log_dir = log_override ? *log_override : paths.data_dir / "logs";
    if (auto temp = env_path(TEMP_DIR_ENV)) {
        paths.temp_dir = *temp;
    } else {
        std::error_code ec;
        // The error_code overload reports a missing temporary folder without throwing, and /tmp
        // then stands in.
        paths.temp_dir = std::filesystem::temp_directory_path(ec);
        if (ec) paths.temp_dir = "/tmp";
    }
    return paths;
}

}  // namespace shell
