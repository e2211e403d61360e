// The headless shell: the application without a window, for ov-ipc and the tests.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/value.hpp"
#include "shell/app_handle.hpp"
#include "shell/headless/headless_window.hpp"
#include "shell/invocation.hpp"

namespace shell::headless {

// The answer of one call.
struct Reply {
    std::string command;
    bool ok = false;
    json::Value value;
};

struct EmittedEvent {
    std::string event;
    json::Value payload;
};

// A reply that may still be on its way.
class PendingReply {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Reply> reply;
    };
    explicit PendingReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // The reply, or none when it did not come within the limit.
    std::optional<Reply> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::shared_ptr<State> state_;
};

// The shell without a screen: an in-process UI thread with a task queue. A test
// (or ov-ipc) invokes commands by name with JSON arguments and gets exactly one
// reply each, sends UI events, clicks menu items, answers dialogs and reads every
// emitted event in order.
class HeadlessShell : public AppHandle {
public:
    static std::shared_ptr<HeadlessShell> create(AppPaths paths);
    ~HeadlessShell() override;

    // --- driving the backend as the UI would ----------------------------------
    void invoke(std::string command, Payload payload, std::function<void(Reply)> on_reply);
    PendingReply invoke(std::string command, json::Value args = json::Value::object());
    // Invokes and waits; a call without an answer in time gives a failed reply
    // whose value says so.
    Reply call(std::string command, json::Value args = json::Value::object(),
               std::chrono::milliseconds limit = std::chrono::seconds(10));
    // An event sent by the UI ("auto-save-done"), delivered on the UI thread.
    void emit_from_ui(std::string event, json::Value payload);
    void click_menu(std::string menu_id);
    // The user closes a window: unless the handler prevents it, closing "main" ends the
    // application with status 0.
    void request_close(std::string label);
    // The system asks the application to quit: unless prevented, it exits with status 0.
    void request_quit();
    // The system hands the application files to open, as URLs.
    void open_urls(std::vector<std::string> urls);
    // Runs a function on the UI thread, after everything queued before it.
    void post(std::function<void()> fn);
    // Waits until everything queued on the UI thread so far has run.
    void drain_ui_queue();
    // Waits until every call made so far has its reply; false when `limit` passed first.
    bool wait_for_replies(std::chrono::milliseconds limit) const;

    // --- what the backend did --------------------------------------------------
    std::vector<EmittedEvent> events() const;
    // The first event of that name at or after position `from` in events().
    std::optional<EmittedEvent> wait_for_event(const std::string& event, std::chrono::milliseconds limit,
                                               std::size_t from = 0) const;
    void set_event_sink(std::function<void(const EmittedEvent&)> sink);
    std::vector<MessageDialog> message_dialogs() const;
    void set_dialog_sink(std::function<void(const MessageDialog&)> sink);
    std::vector<FileDialog> file_dialogs() const;
    void queue_file_dialog_answer(std::optional<std::vector<std::filesystem::path>> answer);
    // The answer to the next question dialog (true: OK); a question with no
    // answer queued counts as cancelled.
    void queue_confirm_answer(bool confirmed);
    std::optional<Menu> menu() const;
    // Called with each menu bar the backend installs.
    void set_menu_sink(std::function<void(const Menu&)> sink);
    // While set, installing a menu fails with this text (the old menu stays).
    void fail_set_menu(std::optional<std::string> error);
    // Waits (up to the limit) until the spawned tasks have ended.
    bool wait_for_tasks(std::chrono::milliseconds limit);
    std::vector<std::string> opened() const;
    // While set, the opener fails with this text (nothing is recorded).
    void fail_opener(std::optional<std::string> error);
    // From now on there is no window labelled "main".
    void close_main_window();
    std::shared_ptr<HeadlessWindow> main_window() const { return main_window_; }
    std::optional<int> exit_code() const;
    bool wait_for_exit(std::chrono::milliseconds limit) const;
    void set_exit_sink(std::function<void(int)> sink);
    int restart_count() const;
    // Called with each restart the backend asks for.
    void set_restart_sink(std::function<void()> sink);
    int browsing_data_clears() const;
    // Whether a page stands for the web UI: one that answers "trigger-auto-save" (none at first).
    void set_page_alive(bool alive) { page_alive_ = alive; }

    // --- AppHandle ---------------------------------------------------------------
    Result<void> set_menu(Menu menu) override;
    void run_on_main_thread(std::function<void()> fn) override;
    bool on_main_thread() const override;
    void exit(int code) override;
    void restart() override;
    bool page_alive() const override { return page_alive_; }
    std::shared_ptr<Window> window(std::string_view label) override;
    void show_message_dialog(MessageDialog dialog) override;
    void show_confirm_dialog(MessageDialog dialog, DialogAnswer on_answer) override;
    std::optional<std::vector<std::filesystem::path>> pick_paths(FileDialog dialog) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    Result<void> clear_browsing_data() override;

    // Stops the UI thread and waits (up to the limit) for spawned tasks. Called
    // by the destructor too.
    void shut_down(std::chrono::milliseconds task_limit = std::chrono::seconds(10));

protected:
    Result<void> deliver_to_ui(std::string_view event, const json::Value& payload) override;

private:
    explicit HeadlessShell(AppPaths paths);
    void ui_loop();
    void record_dialog(const MessageDialog& dialog);

    std::shared_ptr<HeadlessWindow> main_window_;

    mutable std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread ui_thread_;
    std::thread::id ui_thread_id_;

    mutable std::mutex record_mutex_;
    mutable std::condition_variable record_cv_;
    std::vector<EmittedEvent> events_;
    std::function<void(const EmittedEvent&)> event_sink_;
    std::vector<MessageDialog> dialogs_;
    std::function<void(const MessageDialog&)> dialog_sink_;
    std::vector<FileDialog> file_dialogs_;
    std::deque<std::optional<std::vector<std::filesystem::path>>> file_answers_;
    std::deque<bool> confirm_answers_;
    std::optional<Menu> menu_;
    std::function<void(const Menu&)> menu_sink_;
    std::optional<std::string> menu_failure_;
    std::vector<std::string> opened_;
    std::optional<std::string> opener_failure_;
    bool main_window_closed_ = false;
    std::optional<int> exit_code_;
    std::function<void(int)> exit_sink_;
    int restarts_ = 0;
    std::function<void()> restart_sink_;
    int browsing_clears_ = 0;
    std::size_t pending_ = 0;
    std::atomic<bool> page_alive_ = false;
};

}  // namespace shell::headless
