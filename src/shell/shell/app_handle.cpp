/*
 * Implements the platform-independent half of the application handle: managed state by type, event
 * listeners, installed handlers, spawned tasks and folder lookups. Backends feed in what the UI
 * does, and the calls here pass it to the matching handler or listeners. State, listeners,
 * handlers and the task count each have their own mutex. Callbacks are held by shared pointer and
 * copied under the lock but run after it is released, so they may call back into the handle and
 * outlive their own replacement.
 */
#include "shell/app_handle.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "runtime/task.hpp"
#include "shell/invocation.hpp"

namespace shell {

// Counts the running spawned tasks so that a backend can wait for them on teardown.
namespace {
// Set on the threads of spawned tasks, so that a teardown started from inside a
// task does not wait for that task itself.
thread_local bool inside_spawned_task = false;
}  // namespace

// Held by shared pointer from the handle and from each running task, so a task that outlasts the
// handle can still count itself out.
struct AppHandle::TaskSet {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
};

AppHandle::AppHandle(AppPaths paths) : paths_(std::move(paths)), tasks_(std::make_shared<TaskSet>()) {}

AppHandle::~AppHandle() = default;

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(states_mutex_);
    // emplace leaves an existing entry alone, and its second member is false in that case.
    return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::find_erased(std::type_index type) const {
    std::lock_guard lock(states_mutex_);
    // The key is the type the value was registered under, which is what makes the static cast in
    // try_state valid.
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
}

void AppHandle::fatal_unmanaged(const char* type_name) {
    std::fprintf(stderr, "state() called before manage() for %s\n", type_name);
    std::abort();
}

Result<void> AppHandle::emit(std::string_view event, const json::Value& payload) {
    // Listeners run even when delivery to the UI fails; the result speaks for the UI half only.
    auto delivered = deliver_to_ui(event, payload);
    notify_listeners(event, payload);
    return delivered;
}

ListenerId AppHandle::listen(std::string event, EventListener listener) {
    std::lock_guard lock(listeners_mutex_);
    // Ids start at 1 and are not reused, so a late unlisten cannot remove someone else's listener.
    ListenerId id = next_listener_++;
    listeners_.push_back({id, std::move(event), std::make_shared<EventListener>(std::move(listener))});
    return id;
}

void AppHandle::unlisten(ListenerId id) {
    std::lock_guard lock(listeners_mutex_);
    // An unknown id is ignored. A notification that has already copied this listener may still
    // call it once more.
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void AppHandle::notify_listeners(std::string_view event, const json::Value& payload) {
    std::vector<std::shared_ptr<EventListener>> matching;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& l : listeners_)
            if (l.event == event) matching.push_back(l.fn);
    }
    // Called outside the lock so that a listener may listen or unlisten.
    for (const auto& fn : matching) {
        // Caught for each listener separately, so one that throws does not keep the rest from
        // hearing the event.
        try {
            (*fn)(payload);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "event listener for %.*s failed: %s\n", static_cast<int>(event.size()), event.data(),
                         e.what());
        } catch (...) {
            std::fprintf(stderr, "event listener for %.*s failed\n", static_cast<int>(event.size()), event.data());
        }
    }
}

void AppHandle::set_invoke_handler(InvokeHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    // A call in progress holds its own pointer to the earlier handler, so replacing it here does
    // not destroy a function that is running.
    invoke_handler_ = std::make_shared<InvokeHandler>(std::move(handler));
}

void AppHandle::set_menu_event_handler(MenuEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    menu_handler_ = std::make_shared<MenuEventHandler>(std::move(handler));
}

void AppHandle::handle_invocation(Invocation invocation) {
    std::shared_ptr<InvokeHandler> handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = invoke_handler_;
    }
    bool handled = false;
    if (handler && *handler) {
        try {
            handled = (*handler)(invocation);
        } catch (const std::exception& e) {
            // The handler may have answered before it threw; a call is to be answered once.
            if (!invocation.responder.answered())
                invocation.responder.reject(
                    json::Value(fmt::format("Command {} failed: {}", invocation.command, e.what())));
            return;
        }
    }
    // Reached with no handler, an empty one, or one that returned false. A handler must therefore
    // return true for each command it takes on, even if it answers later.
    if (!handled) invocation.responder.reject(json::Value(command_not_found_text(invocation.command)));
}

void AppHandle::handle_menu_event(const std::string& menu_id) {
    std::shared_ptr<MenuEventHandler> handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = menu_handler_;
    }
    if (handler && *handler) (*handler)(menu_id);
}

namespace {

// Copies the slot under the lock and releases it on return, so the handler itself runs unlocked.
template <class Handler>
std::shared_ptr<Handler> taken(std::mutex& mutex, const std::shared_ptr<Handler>& slot) {
    std::lock_guard lock(mutex);
    return slot;
}

}  // namespace

void AppHandle::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    window_handler_ = std::make_shared<WindowEventHandler>(std::move(handler));
}

void AppHandle::set_run_event_handler(RunEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    run_handler_ = std::make_shared<RunEventHandler>(std::move(handler));
}

void AppHandle::dispatch_window_event(WindowEvent& event) {
    if (auto handler = taken(handlers_mutex_, window_handler_); handler && *handler) (*handler)(event);
}

void AppHandle::dispatch_run_event(RunEvent& event) {
    if (auto handler = taken(handlers_mutex_, run_handler_); handler && *handler) (*handler)(event);
}

void AppHandle::spawn(std::function<void()> task) {
    // The task captures this copy instead of the handle, which may be gone by the time the task
    // ends.
    auto tasks = tasks_;
    {
        std::lock_guard lock(tasks->mutex);
        // Counted before the task is started; otherwise join_tasks could find zero while a task is
        // on its way.
        ++tasks->running;
    }
    runtime::spawn([tasks, task = std::move(task)]() mutable {
        inside_spawned_task = true;
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task ended abnormally: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "task ended abnormally\n");
        }
        task = nullptr;               // release what the task holds before it counts as done
        inside_spawned_task = false;  // the pool's thread goes on with other work
        // The count changes under the mutex that join_tasks waits with, so the waiter cannot miss
        // the wake-up between its check and its sleep.
        std::lock_guard lock(tasks->mutex);
        --tasks->running;
        tasks->idle.notify_all();
    }).detach();
}

bool AppHandle::join_tasks(std::chrono::milliseconds limit) {
    std::unique_lock lock(tasks_->mutex);
    // A caller that is itself a spawned task is in the count and cannot finish while it waits.
    // With three running, such a caller waits until one is left, an outside caller until none is.
    const std::size_t own = inside_spawned_task ? 1 : 0;
    return tasks_->idle.wait_for(lock, limit, [this, own] { return tasks_->running <= own; });
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
    // An empty path stands for a folder that could not be determined. Reporting it as an error
    // keeps callers from building a relative path such as a bare file name.
    if (paths_.data_dir.empty()) return err("unknown path: application data directory");
    return paths_.data_dir;
}

Result<std::filesystem::path> AppHandle::app_log_dir() const {
    if (paths_.log_dir.empty()) return err("unknown path: application log directory");
    return paths_.log_dir;
}

Result<std::filesystem::path> AppHandle::temp_dir() const {
    if (paths_.temp_dir.empty()) return err("unknown path: temporary directory");
    return paths_.temp_dir;
}

}  // namespace shell
