/*
 * Brings the application up in two steps: prepare_application registers the early states and the
 * command handler, then setup_application starts logging and the lifecycle manager, spawns two
 * start-up tasks and connects menu events to window layouts. The order matters, because the
 * recent-projects task looks up a state registered in the first step. A StartupTasks counter,
 * shared by the tasks and the caller, tells when both have ended. Without a log directory or a
 * logger the process exits.
 */
#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/dispatcher.hpp"
#include "app_config/app_config.hpp"
#include "lifecycle/lifecycle_manager.hpp"
#include "logging/manager.hpp"
#include "recent_projects/recent_projects.hpp"
#include "window_state/layout_template.hpp"
#include "window_state/window_state.hpp"

namespace app {

void StartupTasks::started() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void StartupTasks::finished() {
    std::lock_guard lock(mutex_);
    --running_;
    done_.notify_all();
}

bool StartupTasks::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The count is tested before sleeping and after each wake-up, so an idle tracker answers true
    // at once. With two tasks it goes 2, 1, 0, and the first wake-up just sleeps again.
    return done_.wait_for(lock, limit, [this] { return running_ == 0; });
}

void prepare_application(shell::AppHandle& app) {
    app.manage(std::make_shared<recent_projects::RecentProjectsState>());
    app.manage(std::make_shared<window_state::WindowStateStore>());
    install_invoke_handler(app);
}

namespace {

[[noreturn]] void fatal_stop(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::exit(app_config::FATAL_EXIT_STATUS);
}

// The log system first, so that every service after it may log; then the
// lifecycle manager the services register their shutdown work with.
void start_core_services(shell::AppHandle& app) {
    auto log_dir = app.app_log_dir();
    if (!log_dir) fatal_stop("Failed to get log dir: " + log_dir.error());
    auto log = logging::LogManager::init(logging::application_log_config(*log_dir));
    if (!log) fatal_stop("Failed to init logger: " + log.error());
    app.manage(*log);
    app.manage(std::make_shared<lifecycle::LifecycleManager>(*log));
}

void spawn_startup_task(shell::AppHandle& app, const std::shared_ptr<StartupTasks>& tracker,
                        std::function<void(shell::AppHandle&)> task) {
    // Counted before the spawn, so a wait right after setup cannot see zero while a task is still
    // queued.
    tracker->started();
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.spawn([weak, tracker, task = std::move(task)] {
        // The weak pointer keeps a pending task from prolonging the application's life; if it is
        // gone, the work is skipped but still counted as finished.
        if (auto locked = weak.lock()) task(*locked);
        tracker->finished();
    });
}

}  // namespace

std::shared_ptr<StartupTasks> setup_application(shell::AppHandle& app) {
    start_core_services(app);
    auto tracker = std::make_shared<StartupTasks>();
    spawn_startup_task(app, tracker, [](shell::AppHandle& a) {
        recent_projects::restore_recent_projects(a, a.state<recent_projects::RecentProjectsState>());
    });
    spawn_startup_task(app, tracker, [](shell::AppHandle& a) { window_state::load_state(a); });
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.set_menu_event_handler([weak](const std::string& id) {
        if (auto locked = weak.lock()) forward_menu_event(*locked, id);
    });
    if (auto now = app_config::millis_since_epoch(std::chrono::system_clock::now()))
        app_config::CORE_READY_TIME_MS.set(*now);
    return tracker;
}

void forward_menu_event(shell::AppHandle& app, const std::string& menu_id) {
    // Ids that match no layout template are ignored.
    if (auto layout = window_state::template_for_menu_id(menu_id)) {
        if (auto window = app.window(shell::MAIN_WINDOW_LABEL)) window_state::apply_template(*window, *layout);
    }
}

}  // namespace app
