/*
 * Works out where the statistics database lives, makes sure its folder exists and has the manager
 * open it; failures end in the log because the caller gets no result.
 */
#include "app/statistics_database.hpp"

#include <filesystem>
#include <system_error>

#include "logging/log.hpp"
#include "statistics_db/schema.hpp"

namespace app {

void init_statistics_database(shell::AppHandle& app, writing_rhythm::WritingRhythmManager& manager) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) {
        logging::error(log_codes::LogCode::AppIoError, "Failed to get app data dir");
        // Without a folder there is no path to build, so the manager's init_db is never called.
        return;
    }
    // A real failure to create it shows when the database is opened.
    std::error_code ignored;
    std::filesystem::create_directories(*data_dir, ignored);
    auto path = (*data_dir / statistics_db::DATABASE_FILE_NAME).string();
    if (auto opened = manager.init_db(path); !opened)
        logging::error(log_codes::LogCode::AppIoError,
                       "Failed to initialize WritingRhythm database: " + opened.error());
}

}  // namespace app
