#include "extensions/writing_rhythm/engine/manager.hpp"

#include "activity_db/mod.hpp"
#include "logging/log.hpp"

namespace extensions::writing_rhythm {

Result<void> WritingRhythmManager::init_db(const std::string& path) {
    auto pool = activity_db::Pool::open(path);
    if (!pool) return std::unexpected(pool.error());
    // WAL persists in the file; the other settings are made on every pooled connection.
    // A failing pragma does not stop the opening: the schema statements report a real fault.
    (void)pool->execute("PRAGMA journal_mode = WAL");
    if (auto created = activity_db::create_schema(*pool); !created) {
        std::string text = "Failed to create tables: " + created.error();
        logging::error(log_codes::LogCode::AppIoError, text);
        return err(text);
    }
    std::lock_guard lock(db_pool_mutex_);
    db_pool_ = std::move(*pool);
    return {};
}

std::optional<activity_db::Pool> WritingRhythmManager::db_pool() const {
    std::lock_guard lock(db_pool_mutex_);
    return db_pool_;
}

}  // namespace extensions::writing_rhythm
