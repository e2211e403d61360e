/*
 * Counts keys into one chunk per project and minute, scores their rhythm and stores the minutes in
 * the statistics database. push_event feeds the engines and active_chunk_; a key of another minute
 * or project moves that chunk to unsaved_ and spawns a save, and once written it goes on to
 * stored_. The save passes run one at a time under save_lock_, so typing waits only for the short
 * mutexes of the in-memory state. A background loop decays the scores during pauses, and
 * on_shutdown flushes what is left.
 */
#include "writing_rhythm/manager.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ipc/events.hpp"
#include "json/value.hpp"
#include "logging/log.hpp"
#include "shell/app_handle.hpp"
#include "statistics_db/local_time.hpp"
#include "statistics_db/schema.hpp"
#include "statistics_db/writing_chunks.hpp"
#include "writing_rhythm/factory.hpp"
#include "writing_rhythm/o1.hpp"

namespace writing_rhythm {

namespace {

using log_codes::LogCode;

constexpr std::int64_t MINUTE_MS = 60000;
constexpr std::int64_t O1_WINDOW_MS = 840000;  // the 14 minutes before a chunk: 15 with it
// Finished minutes kept while the database refuses them, and once stored: a day of typing.
constexpr std::size_t MAX_UNSAVED_CHUNKS = 1440;

// The keys of the chunk that the file the pool uses holds already.
template <class Chunk>
std::int32_t stored_keys(const Chunk& c, const std::optional<statistics_db::Pool>& pool) {
    // Without a pool, or without a copy for its current file, nothing counts as stored. A chunk
    // stored elsewhere thus still counts as unsaved for this file.
    const auto copy = pool ? c.stored.find(pool->file()) : c.stored.end();
    return copy != c.stored.end() ? copy->second.key_count : 0;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    // The sign of b tells the direction of the overflow: taking away a positive number can only
    // fall below the minimum, a negative one only rise above the maximum.
    if (__builtin_sub_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return out;
}

// The O1 row of the saved minute, in one write transaction; nothing when the project has no row.
Result<void> store_o1_row(const statistics_db::Pool& pool, const std::string& project_id, std::int64_t timestamp,
                          const O1StateResult& o1) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    auto transaction = statistics_db::WriteTransaction::begin(*connection);
    if (!transaction) return std::unexpected(transaction.error());
    // Looked up inside the write transaction, so the lookup and the insert belong together. A
    // project without a row is no error: the transaction commits with nothing written.
    auto project = statistics_db::find_project(*connection, statistics_db::project_uuid_bytes(project_id));
    if (!project) return std::unexpected(project.error());
    if (*project) {
        auto insert = connection->prepare(
            "INSERT OR REPLACE INTO writing_o1_states (project_id, timestamp, o1_state, active_minutes, "
            "flow_depth_index, thinking_index, stress_index) VALUES (?, ?, ?, ?, ?, ?, ?)");
        if (!insert) return std::unexpected(insert.error());
        insert->bind_i64(1, **project)
            .bind_i64(2, timestamp)
            .bind_text(3, o1.o1_state)
            .bind_i64(4, o1.active_minutes)
            .bind_f64(5, o1.flow_depth_index)
            .bind_f64(6, o1.thinking_index)
            .bind_f64(7, o1.stress_index);
        if (auto ran = insert->run(); !ran) return ran;
    }
    return transaction->commit();
}

}  // namespace

// Without a clock the pointer wraps the process-wide system clock with a deleter that does
// nothing, since that object is not owned here. event_engine_ starts with a window of 0 only to
// exist; build_rhythm_engine returns both engines together, so they are moved in by the body.
WritingRhythmManager::WritingRhythmManager(std::shared_ptr<const runtime::Clock> clock,
                                           std::chrono::milliseconds decay_period)
    : clock_(clock ? std::move(clock)
                   : std::shared_ptr<const runtime::Clock>(&runtime::system_clock(), [](const runtime::Clock*) {})),
      decay_period_(decay_period),
      event_engine_(0),
      resource_manager_(std::make_shared<background::ResourceLockManager>()) {
    auto engines = build_rhythm_engine();
    event_engine_ = std::move(engines.events);
    d1_engine_ = std::move(engines.d1);
}

// The decay loop holds only a weak reference between passes, which is what lets the manager be
// destroyed while the loop is still running.
WritingRhythmManager::~WritingRhythmManager() { stop_decay_task(); }

Result<void> WritingRhythmManager::init_db(const std::string& path) {
    {
        std::lock_guard lock(db_pool_mutex_);
        // Kept before the opening is tried, so that open_db_pool can try the same path again after
        // a failure.
        database_path_ = path;
    }
    // Run on every file the pool opens at the path, also one made afresh after the first was
    // removed. WAL persists in the file; the other settings are made on every pooled
    // connection. A failing pragma does not stop the opening: the schema statements report a
    // real fault.
    auto pool = statistics_db::Pool::open(path, [](statistics_db::Connection& connection) -> Result<void> {
        (void)connection.execute("PRAGMA journal_mode = WAL");
        if (auto created = statistics_db::create_schema(connection); !created) {
            std::string text = "Failed to create tables: " + created.error();
            logging::error(LogCode::AppIoError, text);
            return err(text);
        }
        return {};
    });
    if (!pool) return std::unexpected(pool.error());
    // Taken only once the pool is open, so db_pool() does not wait for a slow opening.
    std::lock_guard lock(db_pool_mutex_);
    db_pool_ = std::move(*pool);
    return {};
}

std::optional<statistics_db::Pool> WritingRhythmManager::open_db_pool() {
    // Two callers that both find no pool would open the file twice; the second waits here and then
    // finds the pool of the first.
    std::lock_guard one_at_a_time(reopen_mutex_);
    std::optional<std::string> path;
    {
        std::lock_guard lock(db_pool_mutex_);
        // Returned from inside the inner block, which ends before init_db is called because
        // init_db takes db_pool_mutex_ itself.
        if (db_pool_) return db_pool_;
        path = database_path_;
    }
    if (!path) return std::nullopt;
    if (auto opened = init_db(*path); !opened) {
        note_database("Failed to initialize WritingRhythm database: " + opened.error());
        return std::nullopt;
    }
    return db_pool();
}

bool WritingRhythmManager::database_given() const {
    // Tells a database whose path was never set from one that could not be opened, which
    // save_chunk_internal reports differently.
    std::lock_guard lock(db_pool_mutex_);
    return database_path_.has_value();
}

void WritingRhythmManager::note_database(const std::optional<std::string>& failure, logging::LogLevel level) {
    std::lock_guard lock(failure_mutex_);
    // Only a change is logged. The same error at three saves in a row gives one line, the next
    // success gives the line about saves being taken again, and further successes give none.
    if (failure == failure_logged_) return;
    if (failure && level == logging::LogLevel::Warn)
        logging::warn(LogCode::AppIoError, *failure);
    else if (failure)
        logging::error(LogCode::AppIoError, *failure);
    else
        logging::info(LogCode::WrFlushSuccess, "WritingRhythm: the statistics database takes saves again");
    failure_logged_ = failure;
}

std::optional<statistics_db::Pool> WritingRhythmManager::db_pool() const {
    // Hands out a copy, so the caller works on the pool without holding this mutex.
    std::lock_guard lock(db_pool_mutex_);
    return db_pool_;
}

void WritingRhythmManager::set_handle(const std::shared_ptr<shell::AppHandle>& app) {
    std::lock_guard lock(app_handle_mutex_);
    app_handle_ = app;
}

Result<void> WritingRhythmManager::push_event(std::string_view project_id, std::uint64_t ms, std::int64_t timestamp) {
    // A key without a project is ignored and reported as success: it reaches neither the counters
    // nor the engines.
    if (project_id.empty()) return {};
    // Its minute could never be stored, and every later key would count into it.
    if (!statistics_db::in_datable_years(timestamp))
        return err(statistics_db::undatable_time_error("Key timestamp", timestamp));
    {
        std::lock_guard lock(last_project_id_mutex_);
        last_project_id_ = std::string(project_id);
    }
    {
        // The guards below pile up until the block ends, in the order engine, session count, daily
        // count, D1 engine, chunk. get_status and reset take theirs in the same order; code that
        // needs two of these must keep to it, or two threads can block each other. Holding them
        // together also keeps a reader from seeing a key counted but not yet scored.
        std::lock_guard engine_lock(event_engine_mutex_);
        event_engine_.process_event(ms);
        std::lock_guard session_lock(session_key_count_mutex_);
        ++session_key_count_;
        std::lock_guard daily_lock(daily_key_count_mutex_);
        ++daily_key_count_;
        const double w = event_engine_.writing_score, u = event_engine_.unfocused_score;
        // Only the "Thinking" label gives a value, and it grows as both scores fall: writing 20
        // and unfocused 35 give 65.
        const double thinking = event_engine_.get_status_string() == "Thinking" ? 100.0 - std::max(w, u) : 0.0;
        std::lock_guard d1_lock(d1_engine_mutex_);
        d1_engine_.update({{"writing", w}, {"unfocused", u}, {"thinking", thinking}});
        std::lock_guard chunk_lock(active_chunk_mutex_);
        add_key(chunk_for_key(project_id, timestamp), timestamp, event_engine_, d1_engine_);
    }
    // Called after the block, since get_status takes the same locks again.
    emit_status();
    return {};
}

// The caller must hold active_chunk_mutex_, and the reference is good only while it does: the next
// key may replace the chunk. A key at 125000 belongs to the minute 120000. If the active chunk has
// another minute or project, it is handed to start_save and a new one is begun.
ActivityChunk& WritingRhythmManager::chunk_for_key(std::string_view project_id, std::int64_t timestamp) {
    const std::int64_t minute = timestamp / MINUTE_MS * MINUTE_MS;  // truncates toward zero
    if (active_chunk_ && active_chunk_->project_id == project_id && active_chunk_->chunk.chunk_start == minute)
        return active_chunk_->chunk;
    // Any other minute, also one before (the clock set back): its keys add to what that
    // minute has stored.
    if (active_chunk_) start_save(std::move(*active_chunk_));
    // The chunk was moved from but the optional still holds it until this assignment. The new
    // serial tells this chunk from a later one of the same minute, which remember_stored and
    // store_unsaved_chunks rely on.
    active_chunk_ = ProjectChunk{next_serial_++, std::string(project_id), ActivityChunk::starting_at(minute), {}};
    return active_chunk_->chunk;
}

void WritingRhythmManager::start_save(ProjectChunk finished) {
    {
        // Reached with active_chunk_mutex_ held by push_event, so the order is active chunk first,
        // then unsaved_. remember_stored and log_unstored_keys keep to the same order.
        std::lock_guard lock(unsaved_mutex_);
        unsaved_.push_back(std::move(finished));
        if (unsaved_.size() > MAX_UNSAVED_CHUNKS) {
            const ProjectChunk& oldest = unsaved_.front();
            // Keys that the current file holds already are not lost: of 120 keys with 100 stored,
            // the warning names 20.
            const std::int32_t keys = oldest.chunk.key_count - stored_keys(oldest, db_pool());
            logging::warn(LogCode::AppIoError,
                          fmt::format("WritingRhythm: Dropped {} unsaved keys of the minute starting at {}: more "
                                      "than {} finished minutes wait for the database",
                                      keys, oldest.chunk.chunk_start, MAX_UNSAVED_CHUNKS));
            unsaved_.pop_front();
        }
    }
    // The task owns the manager until the save ends, so the manager must itself be held by a
    // shared_ptr. Raising saves_requested_ gives this save its ticket and makes older waiting ones
    // out of date.
    auto handle = runtime::spawn(
        [self = shared_from_this(), ticket = ++saves_requested_] { return self->save_unsaved_chunks(ticket); });
    std::lock_guard lock(pending_saves_mutex_);
    // Finished saves are cleared at each roll-over, so the list does not grow by an entry with
    // every minute typed. Until then pending_saves() counts them too.
    std::erase_if(pending_saves_, [](const auto& h) { return h.is_finished(); });
    pending_saves_.push_back(std::move(handle));
}

WritingRhythmStatus WritingRhythmManager::get_status() const {
    WritingRhythmStatus status;
    {
        // The inner order of push_event: counters, then the D1 engine.
        std::lock_guard engine_lock(event_engine_mutex_);
        std::lock_guard session_lock(session_key_count_mutex_);
        std::lock_guard daily_lock(daily_key_count_mutex_);
        std::lock_guard d1_lock(d1_engine_mutex_);
        const auto& e = event_engine_;
        // Before calibration this is the share of intervals collected: 37 of 100 give 37.
        status.calib_progress = e.is_calibrated ? 100
                                                : saturating_i32(static_cast<double>(e.history.size()) /
                                                                 static_cast<double>(e.calibration_target) * 100.0);
        status.writing_score = e.writing_score;
        status.unfocused_score = e.unfocused_score;
        status.saliency = saliency(e.writing_score, e.unfocused_score);
        status.l1_status = e.get_status_string();
        status.d1_status = std::string(d1_engine_.get_d1_direction());
        status.r_current = saturating_i32(d1_engine_.r_current);
        status.w_current = saturating_i32(d1_engine_.w_current);
        status.w_limit = saturating_i32(d1_engine_.w_limit);
        status.is_calibrated = e.is_calibrated;
        // Keeps the low 32 bits, so a very large count wraps around instead of stopping at the
        // maximum as the saturating fields do.
        status.event_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.event_count));
        status.session_key_count = static_cast<std::int32_t>(session_key_count_);
        status.daily_key_count = static_cast<std::int32_t>(daily_key_count_);
    }
    return status;
}

void WritingRhythmManager::send_status(const WritingRhythmStatus& status) {
    // Held during the emit, so updates from the typing thread and the decay loop do not overlap.
    // The app is referenced weakly: once it is gone, or before it is set, the status is dropped,
    // and so is a failure to emit.
    std::lock_guard lock(app_handle_mutex_);
    if (auto app = app_handle_.lock()) (void)app->emit(ipc::events::WR_STATUS_UPDATE, to_json(status));
}

void WritingRhythmManager::emit_status() { send_status(get_status()); }

void WritingRhythmManager::reset() {
    // The loop is not started again here; decay resumes with the next start_decay_task.
    stop_decay_task();
    auto engines = build_rhythm_engine();  // before any lock: it reads the tables
    {
        std::lock_guard engine_lock(event_engine_mutex_);
        event_engine_ = std::move(engines.events);
        std::lock_guard session_lock(session_key_count_mutex_);
        session_key_count_ = 0;
        std::lock_guard d1_lock(d1_engine_mutex_);
        d1_engine_ = std::move(engines.d1);
        std::lock_guard chunk_lock(active_chunk_mutex_);
        // The keys of the running minute are discarded, not saved. Minutes already in unsaved_ and
        // the daily count stay as they are.
        active_chunk_.reset();
    }
    emit_status();
}

void WritingRhythmManager::start_decay_task() {
    // Under one lock, so two starts at once never leave a loop that nothing can stop.
    std::lock_guard lock(decay_task_mutex_);
    if (decay_task_) decay_task_->token.cancel();
    // One token goes both to the loop and into decay_task_, so cancelling the stored one ends the
    // loop. The loop gets a weak reference and cannot keep the manager alive.
    runtime::CancellationToken token;
    auto handle =
        runtime::spawn([weak = weak_from_this(), token, period = decay_period_] { decay_loop(weak, token, period); });
    decay_task_ = DecayTask{token, std::move(handle)};
}

void WritingRhythmManager::stop_decay_task() {
    std::lock_guard lock(decay_task_mutex_);
    if (!decay_task_) return;
    decay_task_->token.cancel();
    decay_task_.reset();
}

bool WritingRhythmManager::decay_task_running() const {
    std::lock_guard lock(decay_task_mutex_);
    // A loop that has ended by itself does not count as running, even though decay_task_ is still
    // set.
    return decay_task_ && !decay_task_->handle.is_finished();
}

// Holds the manager only during a pass, so a loop never keeps a released manager alive.
void WritingRhythmManager::decay_loop(std::weak_ptr<WritingRhythmManager> weak, runtime::CancellationToken token,
                                      std::chrono::milliseconds period) {
    // Belongs to the loop, so a newly started loop sends its first status whatever was sent
    // before.
    std::optional<WritingRhythmStatus> last_sent;
    // Cancelling ends the wait and the loop; a wait that runs its full period leads to a pass.
    while (!token.wait_for(period)) {
        auto self = weak.lock();
        if (!self) return;
        self->decay_tick(last_sent);
    }
}

void WritingRhythmManager::decay_tick(std::optional<WritingRhythmStatus>& last_sent) {
    // Until a project is known there is nothing to decay and no status to send.
    if (!get_last_project_id()) return;
    const std::int64_t now = clock_->now_millis();
    {
        std::lock_guard engine_lock(event_engine_mutex_);
        // Scores are left alone during calibration, because they mean nothing without a baseline.
        if (event_engine_.is_calibrated) {
            // Compared with the time of the last key, so clock_ and the ms given to push_event
            // must be the same clock. A negative time is passed as 0.
            event_engine_.update_state_decay(now > 0 ? static_cast<std::uint64_t>(now) : 0, false);
            std::lock_guard d1_lock(d1_engine_mutex_);
            // A pause feeds thinking as 0, whatever the label, so its average loses a twentieth at
            // each pass, while writing and unfocused follow the decayed scores.
            d1_engine_.update({{"writing", event_engine_.writing_score},
                               {"unfocused", event_engine_.unfocused_score},
                               {"thinking", 0.0}});
        }
    }
    auto status = get_status();
    // Compares with what this loop sent last, not with the updates push_event sends. An unchanged
    // status in a long pause thus causes no traffic.
    if (last_sent && same_for_ui(*last_sent, status)) return;
    send_status(status);
    last_sent = std::move(status);
}

std::optional<std::string> WritingRhythmManager::get_last_project_id() const {
    std::lock_guard lock(last_project_id_mutex_);
    return last_project_id_;
}

// Sets the day's count to the caller's figure and starts the session at 0. The engines keep their
// calibration, and an active chunk of another project stays until the next key rolls it over.
void WritingRhythmManager::start_tracking(std::string project_id, std::uint32_t daily_keys) {
    {
        std::lock_guard session(session_key_count_mutex_);
        std::lock_guard daily(daily_key_count_mutex_);
        daily_key_count_ = daily_keys;
        session_key_count_ = 0;
    }
    std::lock_guard lock(last_project_id_mutex_);
    last_project_id_ = std::move(project_id);
}

std::optional<ActivityChunk> WritingRhythmManager::active_chunk() const {
    std::lock_guard lock(active_chunk_mutex_);
    if (!active_chunk_) return std::nullopt;
    return active_chunk_->chunk;
}

std::size_t WritingRhythmManager::pending_saves() const {
    std::lock_guard lock(pending_saves_mutex_);
    return pending_saves_.size();
}

Result<void> WritingRhythmManager::flush_active_chunk(std::string_view project_id) {
    // The id only decides whether to save at all: a flush stores the waiting minutes of other
    // projects as well.
    if (project_id.empty()) return {};
    return save_everything();
}

Result<void> WritingRhythmManager::save_unsaved_chunks(std::uint64_t ticket) {
    std::lock_guard hold(save_lock_);
    // Each pass stores every waiting minute, so queued roll-overs would only repeat the wait
    // of a database that refuses them in front of a flush.
    if (saves_requested_ > ticket) return {};
    auto stored = store_unsaved_chunks();
    if (!stored) {
        // Counted under save_lock_, so a flush that was waiting for the lock can see that this
        // pass failed.
        ++failed_passes_;
        last_failure_ = stored.error();
    }
    return stored;
}

Result<void> WritingRhythmManager::save_everything() {
    // Makes the roll-over saves still waiting for the lock out of date, since this pass stores
    // their minutes too.
    ++saves_requested_;
    // Must be read before waiting for the lock: only then does a higher count afterwards mean that
    // a pass failed during the wait.
    const std::uint64_t failed_before = failed_passes_;
    // Held from the snapshot on, so the copies of one chunk are stored in the order taken.
    std::lock_guard hold(save_lock_);
    // The pass that ran while this one waited failed: trying again at once would only wait as
    // long for the database once more.
    if (failed_passes_ > failed_before) return err(last_failure_);
    auto arrivals = [&] {
        const auto pool = db_pool();
        return pool ? pool->arrivals() : 0;
    };
    auto saved = [&]() -> Result<void> {
        // A file that came back during the pass may lack what the pass stored before: once more.
        for (int pass = 0;; ++pass) {
            // Read at the start and again at the end of a pass; equal counts mean that no file
            // arrived in between. At most two passes run, so a file that keeps being replaced ends
            // in an error, not an endless loop.
            const std::uint64_t arrived = arrivals();
            // Finished minutes go first, and a failure among them ends the flush before the active
            // one is tried.
            if (auto earlier = store_unsaved_chunks(); !earlier) return earlier;
            std::optional<ProjectChunk> snapshot;
            {
                std::lock_guard lock(active_chunk_mutex_);
                // Copied, so typing goes on while the database writes. Keys that arrive meanwhile
                // count into the live chunk and are left for a later save.
                snapshot = active_chunk_;
            }
            if (snapshot) {
                logging::info(
                    LogCode::WrFlushSuccess,
                    fmt::format("WritingRhythm: Flushing active chunk starting at: {}", snapshot->chunk.chunk_start));
                // Saved under the project it was typed in, whichever id the caller holds.
                if (auto active = save_chunk_internal(*snapshot); !active) return active;
            }
            if (arrivals() == arrived) return {};
            if (pass > 0) return err("the statistics database was replaced again while it was written");
        }
    }();
    if (!saved) {
        ++failed_passes_;
        last_failure_ = saved.error();
    }
    return saved;
}

Result<void> WritingRhythmManager::store_again_into_returned_file() {
    const auto pool = db_pool();
    // Nothing to do while the pool reports the arrival that was dealt with last.
    if (!pool || pool->arrivals() == stored_in_arrival_) return {};
    const std::uint64_t arrived = pool->arrivals(), file = pool->file();
    for (const auto& c : stored_)
        if (c.stored.contains(file))
            if (auto again = save_chunk_internal(c); !again) return again;
    // Set only after the whole round went through; a failure halfway leaves the old number and the
    // next pass repeats the round. The number was read before the loop, so an arrival during it is
    // noticed next time.
    stored_in_arrival_ = arrived;
    return {};
}

Result<void> WritingRhythmManager::store_unsaved_chunks() {
    if (auto again = store_again_into_returned_file(); !again) return again;
    while (true) {
        std::optional<ProjectChunk> oldest;
        {
            std::lock_guard lock(unsaved_mutex_);
            if (unsaved_.empty()) return {};
            // A copy, so unsaved_mutex_ is free during the write and a key that rolls over is not
            // held up by the database.
            oldest = unsaved_.front();
        }
        // A failure stops here and leaves this minute and the later ones queued in their order.
        if (auto saved = save_chunk_internal(*oldest); !saved) return saved;
        std::lock_guard lock(unsaved_mutex_);  // dropped meanwhile past the limit, it is gone already
        // Found by serial and not taken from the front, as start_save may have dropped the oldest
        // entry during the write.
        const auto done = std::find_if(unsaved_.begin(), unsaved_.end(),
                                       [&](const ProjectChunk& c) { return c.serial == oldest->serial; });
        if (done == unsaved_.end()) continue;
        stored_.push_back(std::move(*done));  // with the copy just stored
        unsaved_.erase(done);
        if (stored_.size() > MAX_UNSAVED_CHUNKS) stored_.pop_front();
    }
}

void WritingRhythmManager::remember_stored(std::uint64_t serial, const ActivityChunk& copy, std::uint64_t file) {
    // Held through both looks, because a roll-over happens under this mutex: the chunk cannot slip
    // from active_chunk_ to unsaved_ between them and be missed.
    std::lock_guard lock(active_chunk_mutex_);
    if (active_chunk_ && active_chunk_->serial == serial) {
        // Records the copy that was written, not the live chunk, which may have gained keys since.
        // Whatever was typed after the copy thus still counts as unsaved.
        active_chunk_->stored[file] = copy;
        return;
    }
    // Finished since the snapshot: its roll-over save, which waits for save_lock_, adds the rest.
    std::lock_guard waiting(unsaved_mutex_);
    for (auto& c : unsaved_)
        if (c.serial == serial) c.stored[file] = copy;
}

Result<void> WritingRhythmManager::save_chunk_internal(const ProjectChunk& saved) {
    const std::string& project_id = saved.project_id;
    const ActivityChunk& chunk = saved.chunk;
    // A database that could not be opened (its folder not writable) is tried again at every
    // save.
    auto pool = open_db_pool();
    if (!pool) {
        // A failed opening has logged itself; a database never given is said once.
        if (!database_given())
            note_database("Database pool is None during save_chunk_internal", logging::LogLevel::Warn);
        return err(std::string(DATABASE_NOT_INITIALIZED));
    }
    logging::info(
        LogCode::WrFlushSuccess,
        fmt::format("WritingRhythm: Executing DB save for project={}, chunk_start={}", project_id, chunk.chunk_start));
    auto stored =
        statistics_db::writing_chunks::save_chunk(*pool, project_id, chunk, runtime::system_clock(), saved.stored);
    // Recorded even if the file is no longer at its path: the write into that file did happen, and
    // if the file comes back its keys must not count twice. The check that follows still makes the
    // save fail, so the minute stays queued.
    if (stored) remember_stored(saved.serial, chunk, stored->file);
    if (stored && !stored->at_path)
        stored = err("the statistics database was removed or replaced while it was written");
    if (!stored) {
        note_database("Database save failed: " + stored.error());
        return std::unexpected(stored.error());
    }
    // Clears the remembered failure, so the same error is logged afresh if it returns later.
    note_database(std::nullopt);
    logging::info(LogCode::WrFlushSuccess, "WritingRhythm: DB save successful");
    // For a chunk starting at 900000 the range begins at 60000, which makes 15 minute starts with
    // the chunk's own. The chunk is already stored, so the query can find it too.
    auto recent = statistics_db::writing_chunks::load_chunks(
        *pool, project_id, saturating_sub(chunk.chunk_start, O1_WINDOW_MS), chunk.chunk_start);
    if (!recent) {
        logging::error(LogCode::AppIoError,
                       "WritingRhythm: Failed to load recent chunks for O1 calculation: " + recent.error());
        // The minute itself is stored by now. Returning an error would keep it in the queue, so a
        // failure in the O1 part is only logged.
        return {};
    }
    const auto o1 = calculate_o1_state(*recent);
    logging::info(LogCode::WrFlushSuccess,
                  fmt::format("WritingRhythm: O1 calculation completed: state={}, active_minutes={}, flow_depth={}, "
                              "thinking={}, stress={}",
                              o1.o1_state, o1.active_minutes, o1.flow_depth_index, o1.thinking_index, o1.stress_index));
    if (auto o1_stored = store_o1_row(*pool, project_id, chunk.chunk_start, o1); !o1_stored)
        logging::error(LogCode::AppIoError, "WritingRhythm: Failed to save O1 state to DB: " + o1_stored.error());
    return {};
}

Result<void> WritingRhythmManager::on_shutdown() {
    // Comes first, so that no further decay pass is started while the final flush runs.
    stop_decay_task();
    logging::info(LogCode::AppSystemStatus, "WritingRhythmManager: Shutting down and performing final flush...");
    std::vector<runtime::JoinHandle<Result<void>>> saves;
    {
        std::lock_guard lock(pending_saves_mutex_);
        // Taken out under the lock and waited for without it, so pending_saves() and a late
        // roll-over are not blocked for the length of a database wait.
        saves.swap(pending_saves_);
    }
    // The results can be ignored: a minute whose save failed is still in unsaved_, where
    // save_everything tries it again and reports the error.
    for (auto& save : saves) (void)save.wait();
    // Whatever the last project id: every chunk names its own project.
    if (auto flushed = save_everything(); !flushed) {
        log_unstored_keys(flushed.error());
        return flushed;
    }
    logging::info(LogCode::AppSystemStatus, "WritingRhythmManager: Shutdown complete.");
    return {};
}

void WritingRhythmManager::log_unstored_keys(const std::string& error) const {
    const auto pool = db_pool();
    std::int64_t keys = 0;
    std::vector<std::int64_t> minutes;
    auto count = [&](const ProjectChunk& c) {
        // Counts what the current file lacks: 80 keys typed and 50 stored leave 30. Chunks that
        // are fully stored appear neither in the sum nor in the list of minutes.
        const std::int64_t left = c.chunk.key_count - stored_keys(c, pool);
        if (left <= 0) return;
        keys += left;
        minutes.push_back(c.chunk.chunk_start);
    };
    {
        // Both mutexes are held together, so a chunk that is just rolling over is counted once,
        // neither twice nor not at all.
        std::lock_guard lock(active_chunk_mutex_);
        std::lock_guard waiting(unsaved_mutex_);
        for (const auto& c : unsaved_) count(c);
        if (active_chunk_) count(*active_chunk_);
    }
    // A flush can fail with every key stored, for example when only a rewrite into a returned file
    // went wrong; then no loss is reported.
    if (keys == 0) return;
    logging::error(LogCode::AppIoError,
                   fmt::format("WritingRhythmManager: {} keys could not be stored at shut-down, of the minutes "
                               "starting at {}: {}",
                               keys, fmt::join(minutes, ", "), error));
}

}  // namespace writing_rhythm
