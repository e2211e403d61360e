/*
 * Copies what a run needs from the managed state and hands it to a queue keyed by project folder.
 * A folder's key in the waiting map means that a task is working on it: the first start inserts
 * the key and spawns the task, and later starts only add to the list behind it. The task runs each
 * export outside the lock, then takes the next one, and removes the key once the list is empty.
 */
#include "app_fsm/auto_exports.hpp"

#include <exception>

#include "app_fsm/active_state.hpp"
#include "logging/log.hpp"
#include "runtime/task.hpp"
#include "writing_rhythm/manager.hpp"

namespace app_fsm {

void ExportRunQueue::start(ExportRun run) {
    std::lock_guard lock(mutex_);
    auto [entry, first] = waiting_.try_emplace(run.project_dir);
    if (!first) {
        auto& queued = entry->second;
        // The newer run takes the place of the waiting one, not the end of the list: on_save,
        // on_exit, on_save queued behind a running export leave the second on_save first and
        // on_exit after it.
        for (auto& waiting : queued)
            if (waiting.trigger == run.trigger) {
                waiting = std::move(run);
                return;
            }
        queued.push_back(std::move(run));
        return;
    }
    // The detached task holds a shared pointer to the queue, so the mutex and the map outlive it.
    runtime::spawn([self = shared_from_this(), run = std::move(run)]() mutable {
        self->work(std::move(run));
    }).detach();
}

void ExportRunQueue::work(ExportRun run) {
    while (true) {
        // An exception leaving this loop would skip the erase below, and later runs of the project
        // would queue behind a task that no longer exists.
        try {
            run_trigger_exports(run);
        } catch (const std::exception& e) {
            logging::error(log_codes::LogCode::AppIoError,
                           "trigger_exports[" + run.trigger + "]: run ended abnormally: " + e.what());
        }
        std::lock_guard lock(mutex_);
        auto entry = waiting_.find(run.project_dir);
        // The emptiness test and the erase share one lock with start(), so no run can slip in
        // behind a task that is about to end.
        if (entry->second.empty()) {
            waiting_.erase(entry);
            idle_.notify_all();
            return;
        }
        run = std::move(entry->second.front());
        entry->second.pop_front();
    }
}

bool ExportRunQueue::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return waiting_.empty(); });
}

void AutoExports::trigger(std::string_view trigger) {
    if (auto app = app_.lock()) actor::trigger_exports_for_trigger(*app, trigger);
}

void install_auto_exports(shell::AppHandle& app) {
    auto queue = std::make_shared<ExportRunQueue>();
    app.manage(queue);
    app.manage(std::static_pointer_cast<ExportTriggers>(std::make_shared<AutoExports>(app.weak_from_this(), queue)));
}

namespace actor {

void trigger_exports_for_trigger(shell::AppHandle& app, std::string_view trigger) {
    auto queue = app.try_state<ExportRunQueue>();
    auto active_path = app.try_state<app_fsm::ActiveProjectPath>();
    if (!queue || !active_path) return;
    auto path = active_path->path.with([](const auto& path) { return path; });
    if (!path || !*path) return;
    std::optional<std::string> bind;
    if (auto active_bind = app.try_state<app_fsm::ActiveBindId>())
        bind = active_bind->bind_id.with([](const auto& id) { return id; }).value_or(std::nullopt);
    std::optional<statistics_db::Pool> pool;
    if (auto rhythm = app.try_state<writing_rhythm::WritingRhythmManager>()) pool = rhythm->db_pool();
    queue->start(ExportRun{
        .trigger = std::string(trigger),
        .project_dir = project_dir_from_active_path(**path),
        .active_bind_id = std::move(bind),
        .history = ExportHistory(std::move(pool)),
    });
}

}  // namespace actor

}  // namespace app_fsm
