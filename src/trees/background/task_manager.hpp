// Named, cancellable background jobs, at most a fixed number doing their work at once (more
// may be registered and wait for a permit). Each job gets a random id, is logged when it starts
// and ends, and reports its course on the caller's channel, if one is given.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "runtime/cancellation.hpp"
#include "util/result.hpp"

namespace background {

class TaskChannel;

struct TaskInfo {
    std::string id;
    std::string name;
    runtime::CancellationToken cancel;
};

// The job's work: it watches its token itself and may send Progress and Data events on the
// channel (null when the caller gave none). An error while the token is cancelled counts as
// a cancellation; an exception counts as an error with its text.
using Job = std::move_only_function<Result<void>(const runtime::CancellationToken& cancel,
                                                 const std::shared_ptr<TaskChannel>& channel)>;

class BackgroundTaskManager {
public:
    explicit BackgroundTaskManager(std::size_t max_running);
    ~BackgroundTaskManager();
    BackgroundTaskManager(const BackgroundTaskManager&) = delete;
    BackgroundTaskManager& operator=(const BackgroundTaskManager&) = delete;

    // Registers the job and starts its task at once; the work waits for a permit. Answers the
    // task id (a version-4 UUID text), which the Started event also carries.
    std::string spawn(std::string name, std::shared_ptr<TaskChannel> channel, Job job);
    // Unregisters every job and cancels its token; running jobs end by themselves.
    void cancel_all();
    // The jobs registered now.
    std::size_t registered() const;

private:
    struct Shared;
    // The body of one job's task: waits for a permit, runs the job, reports, unregisters it.
    static void run_background_task(const std::shared_ptr<Shared>& shared, const TaskInfo& task,
                                    const std::shared_ptr<TaskChannel>& channel, Job& job);

    std::shared_ptr<Shared> shared_;
};

}  // namespace background
