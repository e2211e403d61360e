#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "app/dispatcher.hpp"
#include "app/run_events.hpp"
#include "app/statistics_database.hpp"
#include "app_config/app_config.hpp"
#include "app_fsm/active_state.hpp"
#include "app_fsm/actor.hpp"
#include "app_fsm/auto_exports.hpp"
#include "app_fsm/manager.hpp"
#include "background/extension_runner.hpp"
#include "background/extension_trees.hpp"
#include "background/task_manager.hpp"
#include "broker/broker.hpp"
#include "cli/cli.hpp"
#include "commands/lifecycle.hpp"
#include "extensions/registry.hpp"
#include "ipc/events.hpp"
#include "lifecycle/lifecycle_manager.hpp"
#include "lock/app_io_locks.hpp"
#include "lock/project_lock_manager.hpp"
#include "logging/manager.hpp"
#include "menu/lang_state.hpp"
#include "menu/menu_actions.hpp"
#include "menu/menu_bar.hpp"
#include "recent_projects/recent_projects.hpp"
#include "runtime/task.hpp"
#include "tree_runner.hpp"
#include "window_state/window_state.hpp"
#include "writing_rhythm/builtin_extensions.hpp"
#include "writing_rhythm/manager.hpp"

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
    return done_.wait_for(lock, limit, [this] { return running_ == 0; });
}

namespace {

[[noreturn]] void fatal_stop(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::exit(app_config::FATAL_EXIT_STATUS);
}

template <class T>
void manage_first(shell::AppHandle& app, std::shared_ptr<T> value) {
    if (!app.manage(std::move(value))) fatal_stop(std::string("state managed twice: ") + typeid(T).name());
}

}  // namespace

PreparedApplication prepare_application(shell::AppHandle& app) {
    auto [manager, events] = app_fsm::FsmManager::create();
    manage_first(app, std::move(manager));
    manage_first(app, std::make_shared<menu::LangState>());
    manage_first(app, std::make_shared<recent_projects::RecentProjectsState>());
    manage_first(app, std::make_shared<app_fsm::StartupPendingPath>());
    manage_first(app, std::make_shared<window_state::WindowStateStore>());
    manage_first(app, std::make_shared<lock::io_locks::AppIoLocks>());
    manage_first(app, std::make_shared<app_fsm::ActiveProjectPath>());
    manage_first(app, std::make_shared<app_fsm::ActiveBindId>());
    install_invoke_handler(app);
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.set_window_event_handler([weak](shell::WindowEvent& event) {
        if (auto locked = weak.lock()) handle_window_event(*locked, event);
    });
    app.set_run_event_handler([weak](shell::RunEvent& event) {
        if (auto locked = weak.lock()) handle_run_event(*locked, event);
    });
    return {std::move(events)};
}

namespace {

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

// The broker serves requests until its channel closes, that is until the managed state
// holding the sending end goes with the application.
void start_storage_broker(shell::AppHandle& app) {
    auto [state, broker] = broker::ZarnBroker::start();
    runtime::spawn([b = std::move(broker)]() mutable { std::move(b).run(); }).detach();
    app.manage(std::make_shared<broker::BrokerState>(std::move(state)));
}

// Machine events that trees send go to the manager's queue, in arrival order; the task ends
// when the last sender (the runner's) is gone.
void forward_behavior_events(runtime::mpsc::Receiver<behavior_tree::core::BtFsmEvent> events,
                             std::shared_ptr<app_fsm::FsmManager> manager) {
    while (auto event = events.recv()) (void)manager->send_event(event->fsm_id, event->event, event->source);
}

void spawn_startup_task(shell::AppHandle& app, const std::shared_ptr<StartupTasks>& tracker,
                        std::function<void(shell::AppHandle&)> task);

// The writing-rhythm manager, managed and registered as the first shutdown hook so that the
// lifecycle manager's shutdown runs its final flush; the statistics database opens on a
// start-up task and reaches the manager when it is ready.
void start_writing_rhythm(shell::AppHandle& app, const std::shared_ptr<StartupTasks>& tracker) {
    auto manager = std::make_shared<writing_rhythm::WritingRhythmManager>();
    manager->set_handle(app.shared_from_this());
    manage_first(app, manager);
    app.state<lifecycle::LifecycleManager>().register_hook(std::weak_ptr<lifecycle::ShutdownHook>(manager));
    spawn_startup_task(app, tracker, [manager](shell::AppHandle& a) { init_statistics_database(a, *manager); });
}

// The extension registry, the background task manager (at most 4 jobs at work) and the
// runner of the behaviour trees, all managed; the trees' machine events are bridged into the
// machine manager's queue.
void start_behaviour_services(shell::AppHandle& app) {
    auto [bt_events_tx, bt_events_rx] = runtime::mpsc::unbounded_channel<behavior_tree::core::BtFsmEvent>();
    runtime::spawn([rx = std::move(bt_events_rx), manager = app.try_state<app_fsm::FsmManager>()]() mutable {
        forward_behavior_events(std::move(rx), std::move(manager));
    }).detach();
    auto registry = std::make_shared<extensions::ExtensionRegistry>(
        extensions::ExtensionLoader::build_registry(writing_rhythm::builtin_extensions(app), app));
    start_storage_broker(app);
    auto tasks = std::make_shared<background::BackgroundTaskManager>(4);
    app.manage(tasks);
    auto runner = background::ExtensionRunner::create(registry, app.shared_from_this(),
                                                      app.try_state<writing_rhythm::WritingRhythmManager>(),
                                                      std::move(bt_events_tx), tasks);
    app.manage(runner);
    app.manage(std::static_pointer_cast<trees::TreeRunner>(std::make_shared<background::ExtensionTrees>(runner)));
    app.manage(registry);
}

// The project-lock manager with the hook that releases its lock at exit. Registered here,
// not on a task, so that an exit right after start still releases the lock.
class ProjectLockHook final : public lifecycle::ShutdownHook {
public:
    Result<void> on_shutdown() override { return locks.on_shutdown(); }
    lock::ProjectLockManager locks;
};

void start_project_locks(shell::AppHandle& app) {
    auto hook = std::make_shared<ProjectLockHook>();
    app.state<lifecycle::LifecycleManager>().register_hook(std::weak_ptr<lifecycle::ShutdownHook>(hook));
    // The managed manager keeps the hook alive; the lifecycle manager only holds it weakly.
    app.manage(std::shared_ptr<lock::ProjectLockManager>(hook, &hook->locks));
}

// A project folder given on the command line becomes the pending path and is announced.
void announce_startup_path(shell::AppHandle& app) {
    auto cli = cli::try_parse_cli();
    if (!cli || !cli->path) return;
    (void)app.state<app_fsm::StartupPendingPath>().path.with([&](auto& pending) { pending = *cli->path; });
    (void)app.emit(ipc::events::LOAD_PROJECT, json::Value(*cli->path));
}

void spawn_startup_task(shell::AppHandle& app, const std::shared_ptr<StartupTasks>& tracker,
                        std::function<void(shell::AppHandle&)> task) {
    tracker->started();
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.spawn([weak, tracker, task = std::move(task)] {
        if (auto locked = weak.lock()) task(*locked);
        tracker->finished();
    });
}

}  // namespace

std::shared_ptr<StartupTasks> setup_application(shell::AppHandle& app, PreparedApplication prepared) {
    start_core_services(app);
    auto tracker = std::make_shared<StartupTasks>();
    start_writing_rhythm(app, tracker);
    start_project_locks(app);
    start_behaviour_services(app);
    app_fsm::install_auto_exports(app);
    app_fsm::actor::start_fsm_actor(app.shared_from_this(), app.try_state<app_fsm::FsmManager>(),
                                    std::move(prepared.machine_events));
    commands::lifecycle::manage_orderly_restart(app);
    announce_startup_path(app);
    spawn_startup_task(app, tracker, [](shell::AppHandle& a) {
        recent_projects::restore_recent_projects(a, a.state<recent_projects::RecentProjectsState>());
    });
    spawn_startup_task(app, tracker, [](shell::AppHandle& a) {
        window_state::load_state(a);
        // The bar starts in English whatever the UI used last; the UI asks for
        // its language once it has loaded. A failure leaves no bar, nothing else.
        (void)menu::update_menu_labels(a, "en", a.state<menu::LangState>());
    });
    std::weak_ptr<shell::AppHandle> weak = app.weak_from_this();
    app.set_menu_event_handler([weak](const std::string& id) {
        if (auto locked = weak.lock()) menu::handle_menu_event(*locked, id);
    });
    if (auto now = app_config::millis_since_epoch(std::chrono::system_clock::now()))
        app_config::CORE_READY_TIME_MS.set(*now);
    return tracker;
}

}  // namespace app
