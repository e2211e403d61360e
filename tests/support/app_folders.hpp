// The application folders (data, logs, temp) of a test inside its folder, as the backend is
// given them: ov-ipc and the executable through OSTREL_DATA_DIR, OSTREL_LOG_DIR and
// OSTREL_TEMP_DIR, the headless shell as its paths (support/app_paths.hpp).
#pragma once
#include <filesystem>

namespace test_support {

struct AppFolders {
    std::filesystem::path data_dir;
    std::filesystem::path log_dir;
    std::filesystem::path temp_dir;
};

inline AppFolders app_folders_in(const std::filesystem::path& root) {
    return AppFolders{root / "data", root / "logs", root / "temp"};
}

}  // namespace test_support
