/*
 * Puts slow work behind tree nodes: flushing the manager's active chunk at an interval, flushing
 * it once after a stepped delay, and asking the editor for auto saves at an interval or on stop.
 * The nodes with background work hand a body to a NodeTask in on_start, and their tick and
 * snapshot look only at whether that task is alive, so neither waits for the work. Each body
 * captures copies of what it uses instead of the node. Ending a task means cancelling its token
 * and then waiting for the body to return, so a body has to watch that token.
 */
#include "writing_rhythm/nodes.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "writing_rhythm/exit_in_progress.hpp"
#include "writing_rhythm/manager.hpp"

namespace writing_rhythm::nodes {

namespace {

using log_codes::LogCode;

constexpr const char* AGGREGATION_MACHINE = "ui_panel:Activity";
constexpr int PROJECT_ID_ATTEMPTS = 5;
constexpr int AGGREGATION_STEPS = 5;

// Drops the message when there is no log manager.
void flow(const std::string& message) {
    if (auto log = logging::LogManager::instance()) log->log_flow(AGGREGATION_MACHINE, message);
}

// An empty id counts as none, because a flush under an empty id saves nothing.
std::optional<std::string> project_to_flush(const WritingRhythmManager& manager) {
    auto id = manager.get_last_project_id();
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// Two tokens steer this: `abort` cuts a wait short, while `token` is only looked at between waits.
// Each way out before the flush leaves the active chunk with the manager.
void aggregate(const std::shared_ptr<WritingRhythmManager>& manager, const runtime::CancellationToken& token,
               const runtime::CancellationToken& abort, const AggregationTimings& timings) {
    std::optional<std::string> id;
    // A failed attempt is followed by a wait, the fifth included, so giving up takes five id_retry
    // waits.
    for (int attempt = 1; attempt <= PROJECT_ID_ATTEMPTS && !id; ++attempt) {
        id = project_to_flush(*manager);
        if (id) break;
        if (token.is_cancelled()) return;
        flow(fmt::format("Waiting for project ID... (attempt {})", attempt));
        if (abort.wait_for(timings.id_retry)) return;
    }
    if (!id) {
        logging::error(LogCode::WrDataLoadFailed, "ActivityAggregationAction: Project ID not found, exiting");
        return;
    }
    flow(fmt::format("Project ID acquired: {}", *id));
    // The guard lives until the function returns, so the lock for this project covers the step
    // waits as well as the flush.
    auto guard = manager->resource_manager().acquire("db:stats:" + *id, timings.lock_limit);
    if (!guard) {
        logging::warn(LogCode::LfcLockFailed, "ActivityAggregationAction: Failed to acquire resource lock, exiting");
        return;
    }
    flow("Resource lock acquired");
    for (int step = 1; step <= AGGREGATION_STEPS; ++step) {
        // Checked before each wait, not after: a cancel arriving during step 2 takes effect at the
        // top of step 3, and one arriving during step 5 no longer prevents the flush.
        if (token.is_cancelled()) {
            flow("Task cancelled during wait");
            return;
        }
        if (abort.wait_for(timings.step)) return;
        flow(fmt::format("Aggregating... {}/{}", step, AGGREGATION_STEPS));
    }
    if (auto flushed = manager->flush_active_chunk(*id))
        flow("Aggregation completed successfully");
    else
        logging::error(LogCode::WrFlushFailed,
                       fmt::format("ActivityAggregationAction: Flush failed: {}", flushed.error()));
}

}  // namespace

// Ends the task held before, waiting for it, so two bodies of one NodeTask never overlap.
void NodeTask::start(runtime::CancellationToken abort,
                     std::function<void(const runtime::CancellationToken& abort)> body) {
    // Has to come before abort_ is replaced: abort() cancels the stored token, and with the new
    // one in place the old body would never hear of it while the wait went on. `this->` is needed
    // because the parameter hides the method.
    this->abort();
    abort_ = std::move(abort);
    handle_ = runtime::spawn([body = std::move(body), token = abort_] { body(token); });
}

// Blocks until the body has returned; does nothing without a handle. A body must not call it on
// its own task, as it would wait for itself.
void NodeTask::abort() {
    if (!handle_) return;
    auto handle = std::move(*handle_);
    handle_.reset();
    // Cancelling comes before waiting, since a looping body ends only through its token.
    abort_.cancel();
    (void)handle.wait();
}

std::unique_ptr<PeriodicFlushAction> PeriodicFlushAction::create(std::shared_ptr<WritingRhythmManager> manager,
                                                                 std::uint64_t interval_seconds) {
    return std::make_unique<PeriodicFlushAction>(std::move(manager),
                                                 std::chrono::seconds(static_cast<std::int64_t>(interval_seconds)));
}

PeriodicFlushAction::PeriodicFlushAction(std::shared_ptr<WritingRhythmManager> manager,
                                         std::chrono::milliseconds interval)
    : manager_(std::move(manager)), interval_(interval) {}

void PeriodicFlushAction::on_start(BtContext& context) {
    if (task_.alive()) return;
    // The tree's token and the abort both end the loop at its next wait.
    task_.start(context.cancel.child_token(),
                [manager = manager_, record = record_, interval = interval_](const runtime::CancellationToken& token) {
                    // The wait comes first, so the first flush happens one interval after the
                    // start. A failed flush is logged and the loop goes on to try again after the
                    // next interval.
                    while (!token.wait_for(interval)) {
                        auto id = project_to_flush(*manager);
                        if (!id) continue;
                        if (auto flushed = manager->flush_active_chunk(*id)) {
                            // The count rises before the time is set, so a snapshot taken in
                            // between can read "count: 1, last: never".
                            record->count.fetch_add(1);
                            std::unique_lock lock(record->mutex);
                            record->last = std::chrono::steady_clock::now();
                        } else {
                            logging::warn(LogCode::WrFlushFailed,
                                          fmt::format("PeriodicFlushAction: Flush failed: {}", flushed.error()));
                        }
                    }
                });
}

NodeStatus PeriodicFlushAction::tick(BtContext&) { return task_.alive() ? NodeStatus::Running : NodeStatus::Idle; }

void PeriodicFlushAction::on_stop(BtContext&) {
    // Stores what was typed since the loop's latest pass, on the calling thread; the abort after
    // it then waits out any flush the loop is still in.
    if (auto id = project_to_flush(*manager_)) (void)manager_->flush_active_chunk(*id);
    task_.abort();
}

NodeSnapshot PeriodicFlushAction::snapshot() const {
    if (!task_.alive()) return {name(), NodeStatus::Idle, {}, std::nullopt};
    std::string last = "unknown";
    // Only tries the lock, so a snapshot never waits for the loop; when the lock is not had, the
    // time stays "unknown".
    if (std::shared_lock lock(record_->mutex, std::try_to_lock); lock.owns_lock()) {
        if (!record_->last) {
            last = "never";
        } else {
            auto elapsed = std::chrono::steady_clock::now() - *record_->last;
            // Whole seconds, cut off: 1900 ms reads "1s ago".
            last = fmt::format("{}s ago", std::max<std::int64_t>(
                                              0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
        }
    }
    return {name(), NodeStatus::Running, {}, fmt::format("count: {}, last: {}", record_->count.load(), last)};
}

ActivityAggregationAction::ActivityAggregationAction(std::shared_ptr<WritingRhythmManager> manager,
                                                     AggregationTimings timings)
    : manager_(std::move(manager)), timings_(timings) {}

void ActivityAggregationAction::on_start(BtContext& context) {
    if (task_.alive()) return;
    flow("Aggregation task started");
    // Only an abort cuts the sleeps short; the tree's token is looked at between them.
    task_.start(runtime::CancellationToken(),
                [manager = manager_, token = context.cancel.child_token(), timings = timings_](
                    const runtime::CancellationToken& abort) { aggregate(manager, token, abort, timings); });
    status_ = NodeStatus::Running;
}

// Success means that the task has ended, whatever its outcome; a missing id, a refused lock or a
// failed flush shows in the log alone. With no task held, the last status stands, such as Idle
// after a reset.
NodeStatus ActivityAggregationAction::tick(BtContext&) {
    if (!task_.held()) return status_;
    if (!task_.alive()) {
        status_ = NodeStatus::Success;
        return status_;
    }
    return NodeStatus::Running;
}

// status_ stays Running from the start until a tick notices the end, so a finished task still
// shows as Running before that tick.
NodeSnapshot ActivityAggregationAction::snapshot() const {
    return {name(), task_.alive() ? NodeStatus::Running : status_, {}, std::nullopt};
}

// The abort cuts waits short but is not looked at during the lock request or the flush, so this
// can block for as long as those take. The status is set after the task is gone.
void ActivityAggregationAction::reset() {
    task_.abort();
    status_ = NodeStatus::Idle;
}

void EditorPeriodicSaveAction::on_start(BtContext& context) {
    if (task_.alive()) return;
    // The body takes its own copy of `command`, not a reference to the context, because it runs on
    // after on_start returns.
    task_.start(context.cancel.child_token(), [command = context.command,
                                               interval = interval_](const runtime::CancellationToken& token) {
        while (!token.wait_for(interval)) {
            if (auto sent = command->trigger_auto_save(); !sent)
                logging::error(LogCode::UiError,
                               fmt::format("EditorPeriodicSaveAction: Failed to trigger auto save: {}", sent.error()));
        }
    });
}

NodeStatus EditorPeriodicSaveAction::tick(BtContext&) { return task_.alive() ? NodeStatus::Running : NodeStatus::Idle; }

NodeSnapshot EditorPeriodicSaveAction::snapshot() const {
    return {name(), task_.alive() ? NodeStatus::Running : NodeStatus::Idle, {}, std::nullopt};
}

void EditorExitSaveAction::on_stop(BtContext& context) {
    // Cleared ahead of the exit check, so the node is disarmed even when no save is triggered.
    armed_ = false;
    if (writing_rhythm::EXIT_IN_PROGRESS.load()) return;
    if (auto sent = context.command->trigger_auto_save(); !sent)
        logging::error(LogCode::UiError,
                       fmt::format("EditorExitSaveAction: Failed to trigger auto save on stop: {}", sent.error()));
}

}  // namespace writing_rhythm::nodes
