/*
 * Runs named jobs on detached tasks and limits how many work at once with a semaphore. Spawning
 * registers the job, announces it and starts its task; the task waits for a permit, runs the job,
 * reports the outcome and unregisters it. The registry is used from several threads and is guarded
 * by one mutex.
 */
#include "background/task_manager.hpp"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "background/task_channel.hpp"
#include "background/task_event.hpp"
#include "logging/log.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"
#include "util/uuid.hpp"

namespace background {

using log_codes::LogCode;

// Each task holds this state through a shared_ptr, so a detached task can still release its permit
// and unregister after the manager is destroyed.
struct BackgroundTaskManager::Shared {
    explicit Shared(std::size_t permits) : permits(permits) {}
    mutable std::mutex mutex;
    std::unordered_map<std::string, TaskInfo> tasks;
    runtime::Semaphore permits;

    void unregister(const std::string& id) {
        std::lock_guard lock(mutex);
        tasks.erase(id);
    }
};

namespace {

void send(const std::shared_ptr<TaskChannel>& channel, const TaskEvent& event) {
    if (channel) (void)channel->send(to_json(event));
}

// Turns an exception into an error result, so a throwing job still reaches the reporting and
// unregistering that follow.
Result<void> run_job(Job& job, const TaskInfo& task, const std::shared_ptr<TaskChannel>& channel) {
    try {
        return job(task.cancel, channel);
    } catch (...) {
        return err(runtime::detail::describe_current_exception());
    }
}

}  // namespace

BackgroundTaskManager::BackgroundTaskManager(std::size_t max_running)
    : shared_(std::make_shared<Shared>(max_running)) {}

BackgroundTaskManager::~BackgroundTaskManager() = default;

std::string BackgroundTaskManager::spawn(std::string name, std::shared_ptr<TaskChannel> channel, Job job) {
    TaskInfo task{util::new_uuid_v4_text(), std::move(name), runtime::CancellationToken()};
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tasks.emplace(task.id, task);
    }
    logging::info(LogCode::AppTaskStarted, fmt::format("[TaskManager] Task started: {} (ID: {})", task.name, task.id));
    // Sent before the task exists, so Started precedes everything the job sends.
    send(channel, task_event::Started{task.id, task.name});
    std::string id = task.id;
    runtime::spawn([shared = shared_, task = std::move(task), channel = std::move(channel),
                    job = std::move(job)]() mutable {
        run_background_task(shared, task, channel, job);
    }).detach();
    return id;
}

void BackgroundTaskManager::run_background_task(const std::shared_ptr<Shared>& shared, const TaskInfo& task,
                                                const std::shared_ptr<TaskChannel>& channel, Job& job) {
    // Held until this function returns. With two permits and three jobs, the third is registered
    // and announced but waits here until one of the others ends.
    auto permit = shared->permits.acquire();
    auto outcome = run_job(job, task, channel);
    // The result is looked at before the token: a job that succeeds despite a cancel is reported
    // as a success.
    if (outcome) {
        logging::info(LogCode::AppTaskSuccess,
                      fmt::format("[TaskManager] Task success: {} (ID: {})", task.name, task.id));
        send(channel, task_event::Success{"Task completed successfully"});
    } else if (task.cancel.is_cancelled()) {
        logging::warn(LogCode::AppTaskCancelled,
                      fmt::format("[TaskManager] Task cancelled: {} (ID: {})", task.name, task.id));
        send(channel, task_event::Cancelled{});
    } else {
        logging::error(LogCode::AppTaskError,
                       fmt::format("[TaskManager] Task error: {} (ID: {}) - {}", task.name, task.id, outcome.error()));
        send(channel, task_event::Error{outcome.error()});
    }
    shared->unregister(task.id);
}

void BackgroundTaskManager::cancel_all() {
    std::lock_guard lock(shared_->mutex);
    for (auto& [id, task] : shared_->tasks) {
        logging::info(LogCode::AppTaskCancelled,
                      fmt::format("[TaskManager] System cancelling all tasks: {} (ID: {})", task.name, id));
        task.cancel.cancel();
    }
    // Jobs may still be running when the registry is emptied; their own unregister later finds no
    // entry and changes nothing.
    shared_->tasks.clear();
}

std::size_t BackgroundTaskManager::registered() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->tasks.size();
}

}  // namespace background
