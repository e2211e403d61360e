#include "commands/lifecycle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app_fsm/active_state.hpp"
#include "app_fsm/export_triggers.hpp"
#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "ipc/calls_in_flight.hpp"
#include "ipc/events.hpp"
#include "lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "logging/manager.hpp"
#include "menu/menu_actions.hpp"
#include "runtime/task.hpp"
#include "tree_runner.hpp"

namespace commands::lifecycle {

namespace {

using namespace std::chrono_literals;
using app_fsm::FsmManager;
using ::lifecycle::LifecycleManager;
using logging::LogLevel;

constexpr auto AUTO_SAVE_WAIT = 5s;
constexpr auto SETTLE_WAIT = 2000ms;
constexpr auto SETTLE_POLL = 20ms;
constexpr auto CLOSE_DELAY = 200ms;
constexpr auto HOOK_LIMIT = 5s;
constexpr auto EXPORT_LIMIT = 10s;
constexpr auto STORAGE_LIMIT = 2s;
constexpr auto CALLS_LIMIT = 5s;

// How an orderly sequence ends the process.
enum class Ending { Exit, Restart };

void log(LogLevel level, std::string message) {
    logging::log(level, log_codes::LogCode::AppSystemStatus, std::move(message));
}

// A machine the manager does not know, or that does not run, counts as closed.
std::string project_io_state(const FsmManager& manager) {
    auto state = manager.get_state("project_io").value_or("Closed");
    return state == "unstarted" || state == "stopped" ? "Closed" : state;
}

// Signalled by the first "auto-save-done"; later ones find it done.
struct AutoSaveDone {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
    json::Value answer;
};

// The page's answer lets the exit go on when its words are on disk, or when the writer chose to
// quit without them (the page has put them in its recovery file by then): {"saved": false,
// "error": …} holds the exit back. An answer that says nothing of the save is taken as done.
bool lets_exit(const json::Value& answer) {
    if (!answer.is_object()) return true;
    const auto saved = answer.find("saved");
    if (saved == answer.end() || !saved->is_boolean() || saved->get<bool>()) return true;
    const auto anyway = answer.find("quit_anyway");
    if (anyway != answer.end() && anyway->is_boolean() && anyway->get<bool>()) {
        log(LogLevel::Warn, "[Exit] Frontend could not save; the writer chose to quit anyway");
        return true;
    }
    const auto error = answer.find("error");
    log(LogLevel::Warn, fmt::format("[Exit] Frontend could not save ({}); the exit is held back",
                                    error != answer.end() && error->is_string() ? error->get<std::string>()
                                                                                : std::string("no reason given")));
    return false;
}

// Whether an "auto-save-done" answers the request numbered `request`. The page echoes the number
// it was asked with, and null for a save nobody numbered (a panel switch's, a tree's): the answer
// of such an earlier save, late on a busy machine, must not pass for the exit's, whose save may
// not even have begun. An answer without the field says nothing of it and is taken.
bool answers_request(const json::Value& answer, std::int64_t request) {
    if (!answer.is_object()) return true;
    const auto echoed = answer.find("request");
    if (echoed == answer.end()) return true;
    return echoed->is_number_integer() && echoed->get<std::int64_t>() == request;
}

// Asks the page to save for the exit ("trigger-auto-save" {"exit": true, "request": N}); false
// when its answer holds the exit back. A page that does not answer within the wait does not.
bool request_auto_save(shell::AppHandle& app) {
    static std::atomic<std::int64_t> last_request{0};
    const std::int64_t request = ++last_request;
    log(LogLevel::Info, "[Exit] Requesting frontend auto-save...");
    auto done = std::make_shared<AutoSaveDone>();
    const auto listener = app.listen("auto-save-done", [done, request](const json::Value& answer) {
        if (!answers_request(answer, request)) return;
        std::lock_guard lock(done->mutex);
        if (done->done) return;
        done->done = true;
        done->answer = answer;
        done->signalled.notify_all();
    });
    if (auto emitted = app.emit(ipc::events::TRIGGER_AUTO_SAVE, json::Value{{"exit", true}, {"request", request}});
        !emitted) {
        log(LogLevel::Warn, fmt::format("[Exit] Failed to emit trigger-auto-save: {}", emitted.error()));
        app.unlisten(listener);
        return true;
    }
    json::Value answer;
    {
        std::unique_lock lock(done->mutex);
        if (done->signalled.wait_for(lock, AUTO_SAVE_WAIT, [&] { return done->done; })) {
            log(LogLevel::Info, "[Exit] Frontend auto-save completed");
            answer = done->answer;
        } else {
            log(LogLevel::Warn, "[Exit] Frontend auto-save timed out after 5s");
        }
    }
    app.unlisten(listener);
    return lets_exit(answer);
}

// Whether a project is open: a save of the page writes into it, and none can be made without.
// A path that cannot be read counts as open: better a save asked for nothing than words lost.
bool shows_a_project(shell::AppHandle& app) {
    auto active = app.try_state<app_fsm::ActiveProjectPath>();
    if (!active) return false;
    auto open = active->path.with([](const std::optional<std::string>& path) { return path.has_value(); });
    return !open || *open;
}

// What the UI sent before the exit and is not done yet: the calls in flight, which write
// through the broker and answer the UI, then the machine events they queued, which the actor
// applies. Both go first, while the machines still let them write and the project is locked.
// However often one exit looks, it waits CALLS_LIMIT at most in all.
class UnfinishedWork {
public:
    explicit UnfinishedWork(shell::AppHandle& app) : app_(app) {}

    void wait() {
        if (left_ <= 0ms) return;
        const auto started = std::chrono::steady_clock::now();
        // Looked up each time: the dispatcher makes its count with the first call.
        auto calls = app_.try_state<ipc::CallsInFlight>();
        auto machines = app_.try_state<FsmManager>();
        const std::size_t running = calls ? calls->wait_for_others(left_) : 0;
        const std::size_t queued = running == 0 && machines ? machines->wait_for_sent_events(left_after(started)) : 0;
        left_ = left_after(started);
        if (running == 0 && queued == 0) return;
        const double waited = std::chrono::duration<double>(CALLS_LIMIT - left_).count();
        if (running != 0)
            log(LogLevel::Warn,
                fmt::format("[Exit] {} command(s) still running after {:.1f}s in all; going on without them", running,
                            waited));
        else
            log(LogLevel::Warn,
                fmt::format("[Exit] {} machine event(s) still queued after {:.1f}s in all; going on without them",
                            queued, waited));
        left_ = 0ms;
    }

private:
    std::chrono::milliseconds left_after(std::chrono::steady_clock::time_point started) const {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return std::max(left_ - spent, 0ms);
    }

    shell::AppHandle& app_;
    std::chrono::milliseconds left_ = CALLS_LIMIT;
};

void wait_for_project_io(const FsmManager& manager) {
    const auto deadline = std::chrono::steady_clock::now() + SETTLE_WAIT;
    for (;;) {
        const auto state = project_io_state(manager);
        if (state == "Opened" || state == "Closed") return;
        if (std::chrono::steady_clock::now() >= deadline) {
            log(LogLevel::Warn, fmt::format("[Exit] project_io wait timed out (state={})", state));
            return;
        }
        std::this_thread::sleep_for(SETTLE_POLL);
    }
}

void send_logged(shell::AppHandle& app, FsmManager& manager, const char* id, const char* event) {
    auto entered = manager.send_event_immediate(app, id, event, "exit");
    if (entered)
        log(LogLevel::Info, fmt::format("[Exit] {} → {}", id, *entered));
    else
        log(LogLevel::Warn, fmt::format("[Exit] {} {} failed: {}", id, event, entered.error()));
}

void drive_machines_to_exit(shell::AppHandle& app, FsmManager& manager) {
    if (manager.get_state("app") == "Main") send_logged(app, manager, "app", "EXIT_START");
    const auto state = project_io_state(manager);
    if (state == "Opened") {
        send_logged(app, manager, "project_io", "EXIT_START");
        std::this_thread::sleep_for(CLOSE_DELAY);
        send_logged(app, manager, "project_io", "EXIT_DONE");
    } else if (state == "Saving") {
        log(LogLevel::Warn, "[Exit] project_io still Saving after save wait; skipping EXIT_START");
    } else if (state == "Closing") {
        (void)manager.send_event_immediate(app, "project_io", "EXIT_DONE", "exit");
    }
}

// Entering Closing started the "on_exit" exports; ending the process under them would
// leave half-written files.
void wait_for_exit_exports(shell::AppHandle& app) {
    auto triggers = app.try_state<app_fsm::ExportTriggers>();
    if (triggers && !triggers->wait_for_runs(EXPORT_LIMIT))
        log(LogLevel::Warn, "[Exit] on_exit exports still running after 10s; exiting without them");
}

void stop_trees(shell::AppHandle& app) {
    if (auto runner = app.try_state<trees::TreeRunner>()) runner->shutdown();
}

// The UI's unfinished work, then what it queued in the broker: written while the project is
// still locked, before the hooks release it.
void finish_writes(shell::AppHandle& app, UnfinishedWork& work) {
    work.wait();
    if (auto broker_state = app.try_state<broker::BrokerState>())
        (void)broker::wait_for_queued_requests(*broker_state, STORAGE_LIMIT);
}

// Runs the hooks, or waits for the shutdown another path started: the process must not end
// in the middle of its hooks.
Result<void> shut_down_services(shell::AppHandle& app, LifecycleManager& lifecycle, UnfinishedWork& work) {
    finish_writes(app, work);
    auto shut = lifecycle.shutdown();
    (void)lifecycle.wait_until_completed(HOOK_LIMIT);
    return shut;
}

void flush_logs(shell::AppHandle& app) {
    if (auto manager = app.try_state<logging::LogManager>()) manager->flush();
}

void end_process(shell::AppHandle& app, Ending ending) {
    if (ending == Ending::Restart)
        app.restart();
    else
        app.exit(0);
}

// Once the page has saved: lets project I/O settle, drives the machines to their exit states,
// stops the trees, runs the shutdown hooks and ends the process (exit 0, or a restart).
Result<void> run_exit_sequence(shell::AppHandle& app, FsmManager& manager, trees::TreeRunner* runner,
                               LifecycleManager& lifecycle, Ending ending, UnfinishedWork& work) {
    work.wait();
    wait_for_project_io(manager);
    drive_machines_to_exit(app, manager);
    wait_for_exit_exports(app);
    if (runner) runner->shutdown();
    if (auto shut = shut_down_services(app, lifecycle, work); !shut) return shut;
    log(LogLevel::Info, "[Exit] All clear. Exiting process.");
    flush_logs(app);
    end_process(app, ending);
    return {};
}

// The orderly exit once EXIT_IN_PROGRESS is ours.
void orderly_exit(shell::AppHandle& app, FsmManager& manager, LifecycleManager& lifecycle, Ending ending) {
    log(LogLevel::Info, "[Exit] C++ backend orchestrating the exit sequence...");
    // Words the page could not save hold the exit back: the page asks the writer.
    if (!request_auto_save(app)) {
        ::writing_rhythm::EXIT_IN_PROGRESS.store(false);
        return;
    }
    auto runner = app.try_state<trees::TreeRunner>();
    UnfinishedWork work(app);
    auto done = run_exit_sequence(app, manager, runner.get(), lifecycle, ending, work);
    if (done) return;
    log(LogLevel::Error, fmt::format("[Exit] Sequence failed: {}. Forcing shutdown.", done.error()));
    stop_trees(app);
    (void)shut_down_services(app, lifecycle, work);
    flush_logs(app);
    end_process(app, ending);
}

bool claim_exit() {
    bool expected = false;
    return ::writing_rhythm::EXIT_IN_PROGRESS.compare_exchange_strong(expected, true);
}

Result<json::Value> cmd_begin_app_exit(ipc::Call& call) {
    ipc::CallsInFlight::leave();
    if (!claim_exit()) return json::Value(nullptr);
    orderly_exit(call.app(), call.service<FsmManager>(), call.service<LifecycleManager>(), Ending::Exit);
    return json::Value(nullptr);
}

Result<json::Value> cmd_final_shutdown(ipc::Call& call) {
    ipc::CallsInFlight::leave();
    auto& app = call.app();
    UnfinishedWork work(app);
    work.wait();
    stop_trees(app);
    if (auto shut = shut_down_services(app, call.service<LifecycleManager>(), work); !shut) return err(shut.error());
    app.exit(0);
    return json::Value(nullptr);
}

}  // namespace

void shut_down_in_order(shell::AppHandle& app) {
    UnfinishedWork work(app);
    work.wait();
    stop_trees(app);
    if (auto lifecycle = app.try_state<LifecycleManager>()) (void)shut_down_services(app, *lifecycle, work);
    flush_logs(app);
}

namespace {
std::atomic<bool> exit_request_shutdown{false};
}  // namespace

bool exit_request_shutdown_running() { return exit_request_shutdown.load(); }

void shutdown_on_exit_request(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<LifecycleManager> lifecycle) {
    if (exit_request_shutdown.exchange(true)) return;
    // The page's open document is saved as on a closed window; words it could not save hold the
    // quit back, and the page asks the writer. With no project open there is nothing to save, and
    // a page that a logout ends with the process would leave its answer to the time limit.
    if (app->page_alive() && shows_a_project(*app) && !request_auto_save(*app)) {
        exit_request_shutdown.store(false);
        return;
    }
    UnfinishedWork work(*app);
    work.wait();
    log(LogLevel::Info, "[Shutdown] Cancelling all active BT trees...");
    stop_trees(*app);
    finish_writes(*app, work);
    // Hooks still running at the limit go on on their own task.
    const auto deadline = std::chrono::steady_clock::now() + HOOK_LIMIT;
    auto shutdown = runtime::spawn([lifecycle] { return lifecycle->shutdown(); });
    (void)shutdown.wait_for(HOOK_LIMIT);
    // Or the shutdown another path had begun.
    (void)lifecycle->wait_until_completed(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    log(LogLevel::Info, "[Shutdown] All clear. Exiting.");
    flush_logs(*app);
    app->exit(0);
}

void manage_orderly_restart(shell::AppHandle& app) {
    app.manage(std::make_shared<menu::OrderlyRestart>(menu::OrderlyRestart{[](shell::AppHandle& a) {
        if (!claim_exit()) return;
        auto manager = a.try_state<FsmManager>();
        auto lifecycle = a.try_state<LifecycleManager>();
        if (manager && lifecycle) orderly_exit(a, *manager, *lifecycle, Ending::Restart);
    }}));
}

std::vector<ipc::CommandRow> rows() {
    using ipc::service, ipc::Mode;
    return {
        {"cmd_begin_app_exit",
         Mode::Async,
         {service<FsmManager>("manager"), service<trees::TreeRunner>("runner"), service<LifecycleManager>("lifecycle")},
         cmd_begin_app_exit},
        {"cmd_final_shutdown", Mode::Async, {service<LifecycleManager>("lifecycle")}, cmd_final_shutdown},
    };
}

}  // namespace commands::lifecycle
