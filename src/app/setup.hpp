#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/app_handle.hpp"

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

// What `run` does before the application exists: the managed states that live
// from the first moment, and the command handler.
void prepare_application(shell::AppHandle& app);

// The setup step: starts the backend services in order and spawns the start-up
// tasks (recent projects, window state). Returns their tracker.
std::shared_ptr<StartupTasks> setup_application(shell::AppHandle& app);

}  // namespace app
