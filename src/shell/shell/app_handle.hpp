// The application handle: what the backend's modules see of the shell they run in.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "json/value_fwd.hpp"
#include "shell/app_paths.hpp"
#include "shell/dialog.hpp"
#include "shell/invocation_fwd.hpp"
#include "shell/menu_model.hpp"
#include "shell/window.hpp"
#include "util/result.hpp"

namespace shell {

using ListenerId = std::uint64_t;
using EventListener = std::function<void(const json::Value& payload)>;
using MenuEventHandler = std::function<void(const std::string& menu_id)>;
// true when the user chose OK.
using DialogAnswer = std::function<void(bool confirmed)>;

// A window event; a close request the handler prevents leaves the window open.
struct WindowEvent {
    enum class Kind { CloseRequested };
    Kind kind = Kind::CloseRequested;
    std::string label;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

// A run-loop event; an exit request the handler prevents keeps the loop running.
// PageRestarting: the page's process ended on its own (and the page may load again).
struct RunEvent {
    enum class Kind { ExitRequested, Opened, PageRestarting };
    Kind kind = Kind::ExitRequested;
    std::vector<std::string> urls;  // Opened: what the system asks the application to open
    std::string reason{};           // PageRestarting: why the page's process ended
    bool exit_prevented = false;
    void prevent_exit() { exit_prevented = true; }
};
using WindowEventHandler = std::function<void(WindowEvent&)>;
using RunEventHandler = std::function<void(RunEvent&)>;

// What the backend sees of the application shell. One instance lives for the
// whole run; the headless and GTK backends implement the platform operations.
class AppHandle : public std::enable_shared_from_this<AppHandle> {
public:
    explicit AppHandle(AppPaths paths);
    virtual ~AppHandle();
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    // --- managed state: one shared instance per type -------------------------
    // Registers a value; a type that is already managed keeps its first value
    // and the call answers false.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return manage_erased(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return std::static_pointer_cast<T>(find_erased(std::type_index(typeid(T))));
    }
    // Looking up a state that was never registered is a programming error.
    template <class T>
    T& state() const {
        auto found = try_state<T>();
        if (!found) fatal_unmanaged(typeid(T).name());
        return *found;
    }

    // --- events ---------------------------------------------------------------
    // Sends an event to the UI and to the backend's own listeners of that name.
    Result<void> emit(std::string_view event, const json::Value& payload);
    // Listens to events of that name, from the UI or emitted by the backend.
    ListenerId listen(std::string event, EventListener listener);
    void unlisten(ListenerId id);

    // --- commands and menus ---------------------------------------------------
    void set_invoke_handler(InvokeHandler handler);
    void set_menu_event_handler(MenuEventHandler handler);
    // Window and run-loop events reach these on the UI thread.
    void set_window_event_handler(WindowEventHandler handler);
    void set_run_event_handler(RunEventHandler handler);
    virtual Result<void> set_menu(Menu menu) = 0;

    // --- tasks and threads ----------------------------------------------------
    // Starts a task on the shared runtime; nobody joins it.
    void spawn(std::function<void()> task);
    // Runs the function on the UI thread (at once when already there).
    virtual void run_on_main_thread(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;

    // --- application ----------------------------------------------------------
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
    // Whether the web page runs and can answer events such as "trigger-auto-save".
    virtual bool page_alive() const = 0;
    const AppPaths& paths() const { return paths_; }
    Result<std::filesystem::path> app_data_dir() const;
    Result<std::filesystem::path> app_log_dir() const;
    Result<std::filesystem::path> temp_dir() const;

    // --- windows, dialogs, opener --------------------------------------------
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    // Shows a message dialog and returns without waiting for the user.
    virtual void show_message_dialog(MessageDialog dialog) = 0;
    // Asks with OK and Cancel buttons (labelled by dialog.buttons) and returns
    // without waiting; the answer reaches on_answer on a worker thread, never
    // the UI thread, so it may do slow work.
    virtual void show_confirm_dialog(MessageDialog dialog, DialogAnswer on_answer) = 0;
    // Asks the user for paths; none when the dialog was cancelled. Blocks the
    // calling task, never call it on the UI thread.
    virtual std::optional<std::vector<std::filesystem::path>> pick_paths(FileDialog dialog) = 0;
    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
    virtual Result<void> clear_browsing_data() = 0;

protected:
    // The platform half of emit: hand the event to the web UI.
    virtual Result<void> deliver_to_ui(std::string_view event, const json::Value& payload) = 0;
    // Backends call these when the UI does something.
    void notify_listeners(std::string_view event, const json::Value& payload);
    // Hands a call to the installed handler; an unknown name is rejected here.
    void handle_invocation(Invocation invocation);
    void handle_menu_event(const std::string& menu_id);
    // Hand the event to the installed handler (none: nothing is prevented).
    void dispatch_window_event(WindowEvent& event);
    void dispatch_run_event(RunEvent& event);
    // Waits up to the limit for the spawned tasks still running (used on
    // teardown); true when none is left.
    bool join_tasks(std::chrono::milliseconds limit);

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> find_erased(std::type_index type) const;
    [[noreturn]] static void fatal_unmanaged(const char* type_name);

    AppPaths paths_;

    mutable std::mutex states_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;

    struct Listener {
        ListenerId id;
        std::string event;
        std::shared_ptr<EventListener> fn;
    };
    std::mutex listeners_mutex_;
    std::vector<Listener> listeners_;
    ListenerId next_listener_ = 1;

    std::mutex handlers_mutex_;
    std::shared_ptr<InvokeHandler> invoke_handler_;
    std::shared_ptr<MenuEventHandler> menu_handler_;
    std::shared_ptr<WindowEventHandler> window_handler_;
    std::shared_ptr<RunEventHandler> run_handler_;

    struct TaskSet;
    std::shared_ptr<TaskSet> tasks_;
};

}  // namespace shell
