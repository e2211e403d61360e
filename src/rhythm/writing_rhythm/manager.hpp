// The writing-rhythm manager: the one managed service that feeds the editor's keys to the
// rhythm engines, counts them, sums each minute into an activity chunk, saves finished
// minutes on tasks of their own, runs the decay loop and publishes "wr-status-update".
//
//   auto manager = std::make_shared<WritingRhythmManager>();   // always held by a shared_ptr
//   manager->set_handle(app);
//   manager->push_event(project_id, now_ms, now_ms);
//
// Locks: each field has its own, held only for in-memory work; whoever takes several takes
// them in one order: event engine, session count, daily count, D1 engine, active chunk,
// unsaved chunks, pending saves. Only the save lock is held across database work.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "background/resource_lock_manager.hpp"
#include "lifecycle/lifecycle_manager.hpp"
#include "logging/types.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "statistics_db/pool.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "util/result.hpp"
#include "writing_rhythm/d1.hpp"
#include "writing_rhythm/engine.hpp"
#include "writing_rhythm/status.hpp"
#include "writing_rhythm/types.hpp"

namespace shell {
class AppHandle;
}

namespace writing_rhythm {

// The answer of a flush while the statistics database is not open.
inline constexpr std::string_view DATABASE_NOT_INITIALIZED = "Database not initialized";

class WritingRhythmManager final : public lifecycle::ShutdownHook,
                                   public std::enable_shared_from_this<WritingRhythmManager> {
public:
    // Wall-clock reads of the decay loop go through `clock`; the loop passes every `decay_period`.
    explicit WritingRhythmManager(std::shared_ptr<const runtime::Clock> clock = nullptr,
                                  std::chrono::milliseconds decay_period = std::chrono::seconds(1));
    ~WritingRhythmManager() override;
    WritingRhythmManager(const WritingRhythmManager&) = delete;
    WritingRhythmManager& operator=(const WritingRhythmManager&) = delete;

    // Opens (creating when missing) the statistics database at `path`, prepares its tables
    // and keeps the pool, replacing one kept before. On failure the slot keeps what it had,
    // and the next save tries the path again.
    Result<void> init_db(const std::string& path);

    // A copy of the pool handle, none while the database is not open. The slot's lock is
    // held only for the copy, never across a statement.
    std::optional<statistics_db::Pool> db_pool() const;
    // The same, opening the database again first when an earlier opening failed; a failure is
    // logged when it is not the one logged last.
    std::optional<statistics_db::Pool> open_db_pool();

    // Status events go to this application (held weakly).
    void set_handle(const std::shared_ptr<shell::AppHandle>& app);

    // One key of the project: `ms` on the engine's interval clock, `timestamp` wall-clock ms
    // deciding the chunk's minute. An empty project id changes nothing; a timestamp the
    // statistics database cannot date is refused and changes nothing either.
    Result<void> push_event(std::string_view project_id, std::uint64_t ms, std::int64_t timestamp);
    WritingRhythmStatus get_status() const;
    void emit_status();
    // New engines, no chunk (the minute in progress is discarded), session count 0, decay
    // loop stopped, one status event.
    void reset();
    // Replaces a running decay loop with a new one.
    void start_decay_task();
    void stop_decay_task();
    bool decay_task_running() const;

    std::optional<std::string> get_last_project_id() const;
    // Starts counting for a project: today's stored keys as the daily count, the session
    // count back to 0 (session lock first, as push_event takes them), the project as the last.
    void start_tracking(std::string project_id, std::uint32_t daily_keys);
    // A copy of the minute being accumulated.
    std::optional<ActivityChunk> active_chunk() const;
    background::ResourceLockManager& resource_manager() { return *resource_manager_; }
    // Handles of save tasks kept for the shutdown hook; those of finished saves are dropped
    // whenever a new save starts.
    std::size_t pending_saves() const;

    // Stores the finished chunks that wait for the database, then a snapshot of the active
    // chunk under the project it was typed in; fails while any of them stays unsaved. An
    // empty id saves nothing.
    Result<void> flush_active_chunk(std::string_view project_id);

    // Stops the decay loop, awaits the earlier saves in order, then stores what is left; when
    // that fails, logs how many keys of which minutes stay unstored.
    Result<void> on_shutdown() override;

private:
    // A chunk with the project whose keys it holds and the copies of it stored so far, one
    // per file of the pool, of which a later store into that file adds only what came since.
    struct ProjectChunk {
        std::uint64_t serial = 0;  // tells chunks of one project and minute apart
        std::string project_id;
        ActivityChunk chunk;
        statistics_db::writing_chunks::StoredCopies stored;
    };
    struct DecayTask {
        runtime::CancellationToken token;
        runtime::JoinHandle<void> handle;
    };

    // The chunk the key at `timestamp` counts into; closes the active one when the key
    // belongs to another project or another minute. Runs under active_chunk_mutex_.
    ActivityChunk& chunk_for_key(std::string_view project_id, std::int64_t timestamp);
    // Keeps the finished chunk until it is stored and starts a save task for it.
    void start_save(ProjectChunk finished);
    // The roll-over save: the finished chunks that wait, oldest first; it gives way when a
    // save asked for after it (`ticket`) will store them.
    Result<void> save_unsaved_chunks(std::uint64_t ticket);
    // The finished chunks that wait, then the active one.
    Result<void> save_everything();
    // These run under save_lock_. A chunk is dropped from the waiting ones only once stored,
    // and kept then among the stored ones; the first failure ends the pass.
    Result<void> store_unsaved_chunks();
    // When the file in use came back since the stored chunks were last stored (an older copy
    // of it put in its place), stores each one that went into it again: only what the file
    // lacks is added.
    Result<void> store_again_into_returned_file();
    // Stores the chunk and the O1 state of its window, and notes the copy stored on the chunk;
    // fails when it went into no file at the path.
    Result<void> save_chunk_internal(const ProjectChunk& chunk);
    // Notes the copy as stored into the pool's `file` on the chunk, active or waiting.
    void remember_stored(std::uint64_t serial, const ActivityChunk& copy, std::uint64_t file);
    // Logs a failure of the database (at `level`: Error or Warn) while it is not the one
    // logged last; a success after one logs that saves work again.
    void note_database(const std::optional<std::string>& failure, logging::LogLevel level = logging::LogLevel::Error);
    bool database_given() const;
    void log_unstored_keys(const std::string& error) const;
    static void decay_loop(std::weak_ptr<WritingRhythmManager> weak, runtime::CancellationToken token,
                           std::chrono::milliseconds period);
    // One pass of the loop; answers the status it sent, if any.
    void decay_tick(std::optional<WritingRhythmStatus>& last_sent);
    void send_status(const WritingRhythmStatus& status);

    std::shared_ptr<const runtime::Clock> clock_;
    std::chrono::milliseconds decay_period_;

    mutable std::mutex event_engine_mutex_;
    WritingRhythmEventEngine event_engine_;
    mutable std::mutex d1_engine_mutex_;
    D1CognitiveEngine d1_engine_;
    mutable std::mutex active_chunk_mutex_;
    std::optional<ProjectChunk> active_chunk_;
    std::uint64_t next_serial_ = 0;
    // Finished chunks not stored yet, oldest first: a failed store leaves its chunk here for
    // the next save, flush or shut-down.
    mutable std::mutex unsaved_mutex_;
    std::deque<ProjectChunk> unsaved_;
    // Finished chunks stored, oldest first, at most a day of typing, with the pool's arrivals
    // when they were stored last (both under save_lock_).
    std::deque<ProjectChunk> stored_;
    std::uint64_t stored_in_arrival_ = 0;
    mutable std::mutex db_pool_mutex_;
    std::optional<statistics_db::Pool> db_pool_;
    std::optional<std::string> database_path_;  // under db_pool_mutex_; kept for a retry
    std::mutex reopen_mutex_;                   // one opening again at a time
    std::mutex failure_mutex_;
    std::optional<std::string> failure_logged_;  // the database's failure logged last
    mutable std::mutex session_key_count_mutex_;
    std::uint32_t session_key_count_ = 0;
    mutable std::mutex daily_key_count_mutex_;
    std::uint32_t daily_key_count_ = 0;
    mutable std::mutex last_project_id_mutex_;
    std::optional<std::string> last_project_id_;
    mutable std::mutex app_handle_mutex_;
    std::weak_ptr<shell::AppHandle> app_handle_;
    std::shared_ptr<background::ResourceLockManager> resource_manager_;
    mutable std::mutex decay_task_mutex_;
    std::optional<DecayTask> decay_task_;
    std::mutex save_lock_;
    // Counts the saves asked for, roll-overs and flushes alike, and the passes that failed
    // (with the last failure, under save_lock_).
    std::atomic<std::uint64_t> saves_requested_ = 0;
    std::atomic<std::uint64_t> failed_passes_ = 0;
    std::string last_failure_;
    mutable std::mutex pending_saves_mutex_;
    std::vector<runtime::JoinHandle<Result<void>>> pending_saves_;
};

}  // namespace writing_rhythm
