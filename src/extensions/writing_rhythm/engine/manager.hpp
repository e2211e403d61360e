// The writing-rhythm manager: the managed service that turns the editor's keys into rhythm
// states and keeps the statistics database's connection pool.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "activity_db/pool.hpp"
#include "util/result.hpp"

namespace extensions::writing_rhythm {

class WritingRhythmManager {
public:
    WritingRhythmManager() = default;
    WritingRhythmManager(const WritingRhythmManager&) = delete;
    WritingRhythmManager& operator=(const WritingRhythmManager&) = delete;

    // Opens (creating when missing) the statistics database at `path`, prepares its tables
    // and keeps the pool, replacing one kept before. On failure the slot keeps what it had.
    Result<void> init_db(const std::string& path);

    // A copy of the pool handle, none while the database is not open. The slot's lock is
    // held only for the copy, never across a statement.
    std::optional<activity_db::Pool> db_pool() const;

private:
    mutable std::mutex db_pool_mutex_;
    std::optional<activity_db::Pool> db_pool_;
};

}  // namespace extensions::writing_rhythm
