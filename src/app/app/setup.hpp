// Start-up: the managed states and command handler first, then the backend services and tasks.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "runtime/mpsc.hpp"
#include "shell/app_handle.hpp"
#include "states/types/payloads.hpp"

namespace app {

// Lets a scripted run wait for the start-up tasks; the GUI never waits for them.
class StartupTasks {
public:
    void started();
    void finished();
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

// What `prepare_application` hands on to the setup step: the consuming end of the
// machine manager's event queue, which only the machine actor reads.
struct PreparedApplication {
    runtime::mpsc::Receiver<states::types::FsmEventPayload> machine_events;
};

// What `run` does before the application exists: the machine manager first, the
// managed states that live from the first moment, and the command handler.
PreparedApplication prepare_application(shell::AppHandle& app);

// The setup step: starts the backend services in order (log, lifecycle, project
// lock, storage broker, machines), announces a start-up path and spawns the
// start-up tasks (recent projects, window state). Returns their tracker.
std::shared_ptr<StartupTasks> setup_application(shell::AppHandle& app, PreparedApplication prepared);

}  // namespace app
