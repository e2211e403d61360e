// The automatic exports of the open project: a trigger copies what its run needs and hands
// it to the project's queue, so the saving or closing caller never waits for an export.
//
// Runs of one project go one at a time, so two runs never write the same export file at
// once. While a run works, a new trigger waits behind it; a later trigger of the same kind
// replaces the waiting one, whose values are older: the file ends up holding the last save.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app_fsm/export_run.hpp"
#include "app_fsm/export_triggers.hpp"
#include "shell/app_handle.hpp"

namespace app_fsm {

class ExportRunQueue : public std::enable_shared_from_this<ExportRunQueue> {
public:
    // Starts the run on a task of its own, or queues it behind the project's running one.
    void start(ExportRun run);
    // True once no run is working or waiting, false when `limit` passed first.
    bool wait_until_idle(std::chrono::milliseconds limit);

private:
    void work(ExportRun run);

    std::mutex mutex_;
    std::condition_variable idle_;
    // A project is listed while one of its runs works; the list holds the runs behind it.
    std::map<std::string, std::deque<ExportRun>> waiting_;
};

// Managed as ExportTriggers; the machine actor and the node save reach the runs through it.
class AutoExports final : public ExportTriggers {
public:
    AutoExports(std::weak_ptr<shell::AppHandle> app, std::shared_ptr<ExportRunQueue> queue)
        : app_(std::move(app)), queue_(std::move(queue)) {}
    void trigger(std::string_view trigger) override;
    bool wait_for_runs(std::chrono::milliseconds limit) override { return queue_->wait_until_idle(limit); }

private:
    std::weak_ptr<shell::AppHandle> app_;
    std::shared_ptr<ExportRunQueue> queue_;
};

// Manages the queue and the AutoExports over it.
void install_auto_exports(shell::AppHandle& app);

namespace actor {

// Copies the open project's folder, the active bind and the statistics pool, and starts the
// run of the trigger's plans; nothing happens without an open project. Returns at once.
void trigger_exports_for_trigger(shell::AppHandle& app, std::string_view trigger);

}  // namespace actor

}  // namespace app_fsm
