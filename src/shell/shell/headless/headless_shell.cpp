/*
 * Plays a windowed shell in memory: one UI thread runs queued functions in order while other
 * threads drive it and read what was recorded. Commands, UI events, menu clicks and close or quit
 * requests go through post() to that thread and reach the AppHandle handlers there. What the
 * backend does in return is kept under record_mutex_, and record_cv_ wakes those waiting for
 * events, replies or an exit. The task queue has a mutex of its own. exit() and restart() only
 * note the request and tell a sink; shut_down() is what stops the thread.
 */
#include "shell/headless/headless_shell.hpp"

#include <fmt/format.h>

namespace shell::headless {

// Returns a copy and leaves the reply in the shared state, so a wait that timed out can be
// repeated and a finished one gives the same reply again.
std::optional<Reply> PendingReply::wait(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_for(lock, limit, [this] { return state_->reply.has_value(); })) return std::nullopt;
    return state_->reply;
}

std::shared_ptr<HeadlessShell> HeadlessShell::create(AppPaths paths) {
    return std::shared_ptr<HeadlessShell>(new HeadlessShell(std::move(paths)));
}

HeadlessShell::HeadlessShell(AppPaths paths)
    : AppHandle(std::move(paths)), main_window_(std::make_shared<HeadlessWindow>(MAIN_WINDOW_LABEL)) {
    // Started in the constructor body, when the mutexes and queue declared around ui_thread_
    // already exist for the loop to use.
    ui_thread_ = std::thread([this] { ui_loop(); });
    // on_main_thread() reads the id under this same lock, from whatever thread calls it.
    std::lock_guard lock(queue_mutex_);
    ui_thread_id_ = ui_thread_.get_id();
}

HeadlessShell::~HeadlessShell() { shut_down(); }

void HeadlessShell::shut_down(std::chrono::milliseconds task_limit) {
    {
        std::lock_guard lock(queue_mutex_);
        if (stopping_ && !ui_thread_.joinable()) return;
        // Set under the lock so that the loop cannot test its condition, miss the change and then
        // sleep through the notification. From here on post() drops what it is given.
        stopping_ = true;
    }
    queue_cv_.notify_all();
    if (ui_thread_.joinable()) {
        if (std::this_thread::get_id() == ui_thread_.get_id())
            ui_thread_.detach();
        else
            ui_thread_.join();
    }
    // Comes after the UI thread has been joined, because functions still in the queue may spawn
    // further tasks, as a confirm dialog does for its answer.
    join_tasks(task_limit);
}

void HeadlessShell::ui_loop() {
    for (;;) {
        // Declared inside the loop so that whatever the function captured is released before the
        // next wait.
        std::function<void()> task;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued has run
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the queue lock, so a task can post more work. An exception leaving the
        // thread function would terminate the process, so a failing task is logged and the loop
        // goes on.
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "UI task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "UI task failed\n");
        }
    }
}

void HeadlessShell::post(std::function<void()> fn) {
    {
        std::lock_guard lock(queue_mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(fn));
    }
    queue_cv_.notify_one();
}

// Queues a marker behind the present work and waits up to 30 seconds for it to run. On the UI
// thread it returns at once, since waiting there would block the very thread that has to reach the
// marker. The marker shares ownership of its state, so it can still run after the wait has given
// up.
void HeadlessShell::drain_ui_queue() {
    if (on_main_thread()) return;
    auto done = std::make_shared<PendingReply::State>();
    post([done] {
        std::lock_guard lock(done->mutex);
        done->reply = Reply{};
        done->ready.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->ready.wait_for(lock, std::chrono::seconds(30), [&] { return done->reply.has_value(); });
}

// On the UI thread the function runs immediately, ahead of anything queued; from other threads it
// takes its turn in the queue. Use post() where the order must hold in both cases.
void HeadlessShell::run_on_main_thread(std::function<void()> fn) {
    if (on_main_thread())
        fn();
    else
        post(std::move(fn));
}

bool HeadlessShell::on_main_thread() const {
    std::lock_guard lock(queue_mutex_);
    return std::this_thread::get_id() == ui_thread_id_;
}

void HeadlessShell::invoke(std::string command, Payload payload, std::function<void(Reply)> on_reply) {
    {
        std::lock_guard lock(record_mutex_);
        // Counted before the command is queued, so wait_for_replies() cannot see zero between this
        // call and its reply.
        ++pending_;
    }
    auto sink = [this, command, on_reply = std::move(on_reply)](bool ok, json::Value value) {
        // The callback runs before the count drops and without record_mutex_ held: when
        // wait_for_replies() returns true the callbacks have finished, and a callback may itself
        // use the shell's records.
        if (on_reply) on_reply(Reply{command, ok, std::move(value)});
        std::lock_guard lock(record_mutex_);
        --pending_;
        record_cv_.notify_all();
    };
    // std::function needs a copyable callable, while Invocation holds a move-only Responder; hence
    // the shared pointer. If post() drops the function during shutdown, destroying the Responder
    // still sends a failed reply.
    post([this, invocation = std::make_shared<Invocation>(
                    Invocation{command, std::move(payload), Responder(command, std::move(sink))})]() mutable {
        handle_invocation(std::move(*invocation));
    });
}

PendingReply HeadlessShell::invoke(std::string command, json::Value args) {
    auto state = std::make_shared<PendingReply::State>();
    invoke(std::move(command), Payload(std::move(args)), [state](Reply reply) {
        std::lock_guard lock(state->mutex);
        state->reply = std::move(reply);
        state->ready.notify_all();
    });
    return PendingReply(state);
}

Reply HeadlessShell::call(std::string command, json::Value args, std::chrono::milliseconds limit) {
    // The command is copied, not moved, because the timeout text needs it. With the default limit
    // that text ends in "within 10000 ms".
    auto reply = invoke(command, std::move(args)).wait(limit);
    if (reply) return *reply;
    return Reply{command, false, json::Value(fmt::format("no reply from {} within {} ms", command, limit.count()))};
}

bool HeadlessShell::wait_for_replies(std::chrono::milliseconds limit) const {
    std::unique_lock lock(record_mutex_);
    return record_cv_.wait_for(lock, limit, [this] { return pending_ == 0; });
}

void HeadlessShell::emit_from_ui(std::string event, json::Value payload) {
    post([this, event = std::move(event), payload = std::move(payload)] { notify_listeners(event, payload); });
}

void HeadlessShell::click_menu(std::string menu_id) {
    post([this, menu_id = std::move(menu_id)] { handle_menu_event(menu_id); });
}

void HeadlessShell::request_close(std::string label) {
    post([this, label = std::move(label)] {
        WindowEvent event{WindowEvent::Kind::CloseRequested, label};
        dispatch_window_event(event);
        if (event.close_prevented || label != MAIN_WINDOW_LABEL) return;
        // Done before exit(0), so an exit sink asking for window("main") already gets null.
        close_main_window();
        exit(0);
    });
}

void HeadlessShell::request_quit() {
    post([this] {
        RunEvent event{RunEvent::Kind::ExitRequested, {}};
        dispatch_run_event(event);
        if (!event.exit_prevented) exit(0);
    });
}

void HeadlessShell::open_urls(std::vector<std::string> urls) {
    post([this, urls = std::move(urls)] {
        RunEvent event{RunEvent::Kind::Opened, urls};
        dispatch_run_event(event);
    });
}

Result<void> HeadlessShell::deliver_to_ui(std::string_view event, const json::Value& payload) {
    std::lock_guard lock(record_mutex_);
    events_.push_back({std::string(event), payload});
    // The sink runs with record_mutex_ held, which keeps its calls in recorded order; it must not
    // call back into methods that take this lock, such as events().
    if (event_sink_) event_sink_(events_.back());
    // Waiters on this variable look for different things (an event, an exit, a zero count), so all
    // are woken and each tests its own condition.
    record_cv_.notify_all();
    return {};
}

std::vector<EmittedEvent> HeadlessShell::events() const {
    std::lock_guard lock(record_mutex_);
    return events_;
}

std::optional<EmittedEvent> HeadlessShell::wait_for_event(const std::string& event, std::chrono::milliseconds limit,
                                                          std::size_t from) const {
    std::unique_lock lock(record_mutex_);
    std::optional<EmittedEvent> found;
    // Rescans from `from` at each wake-up. Passing the earlier events().size() skips old events of
    // the same name: with 3 recorded, from = 3 matches only the fourth or later.
    record_cv_.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < events_.size(); ++i) {
            if (events_[i].event == event) {
                found = events_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

void HeadlessShell::set_event_sink(std::function<void(const EmittedEvent&)> sink) {
    std::lock_guard lock(record_mutex_);
    event_sink_ = std::move(sink);
}

void HeadlessShell::record_dialog(const MessageDialog& dialog) {
    std::lock_guard lock(record_mutex_);
    dialogs_.push_back(dialog);
    if (dialog_sink_) dialog_sink_(dialogs_.back());
    record_cv_.notify_all();
}

void HeadlessShell::show_message_dialog(MessageDialog dialog) {
    // Like a native dialog: shown from the UI thread, and nobody waits for it.
    run_on_main_thread([this, dialog = std::move(dialog)] { record_dialog(dialog); });
}

void HeadlessShell::show_confirm_dialog(MessageDialog dialog, DialogAnswer on_answer) {
    // Filling in the buttons makes the recorded dialog recognisable as a question.
    if (!dialog.buttons) dialog.buttons = DialogButtons{"OK", "Cancel"};
    run_on_main_thread([this, dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
        record_dialog(dialog);
        bool confirmed = false;
        {
            std::lock_guard lock(record_mutex_);
            // Each question uses up one answer: with only true queued, the first question is
            // confirmed and the second cancelled.
            if (!confirm_answers_.empty()) {
                confirmed = confirm_answers_.front();
                confirm_answers_.pop_front();
            }
        }
        // The answer arrives on a worker, as a native dialog's does.
        if (on_answer) spawn([on_answer = std::move(on_answer), confirmed] { on_answer(confirmed); });
    });
}

void HeadlessShell::queue_confirm_answer(bool confirmed) {
    std::lock_guard lock(record_mutex_);
    confirm_answers_.push_back(confirmed);
}

std::vector<MessageDialog> HeadlessShell::message_dialogs() const {
    std::lock_guard lock(record_mutex_);
    return dialogs_;
}

void HeadlessShell::set_dialog_sink(std::function<void(const MessageDialog&)> sink) {
    std::lock_guard lock(record_mutex_);
    dialog_sink_ = std::move(sink);
}

// Answers on the calling thread without blocking for a user. A queued nullopt is an explicit
// cancel and is used up like other answers, whereas an empty queue cancels without using anything.
std::optional<std::vector<std::filesystem::path>> HeadlessShell::pick_paths(FileDialog dialog) {
    std::lock_guard lock(record_mutex_);
    file_dialogs_.push_back(std::move(dialog));
    // An unanswered dialog counts as cancelled.
    std::optional<std::vector<std::filesystem::path>> answer;
    if (!file_answers_.empty()) {
        answer.swap(file_answers_.front());
        file_answers_.pop_front();
    }
    return answer;
}

std::vector<FileDialog> HeadlessShell::file_dialogs() const {
    std::lock_guard lock(record_mutex_);
    return file_dialogs_;
}

void HeadlessShell::queue_file_dialog_answer(std::optional<std::vector<std::filesystem::path>> answer) {
    std::lock_guard lock(record_mutex_);
    file_answers_.push_back(std::move(answer));
}

Result<void> HeadlessShell::set_menu(Menu menu) {
    std::lock_guard lock(record_mutex_);
    // Tested before the assignment, so a simulated failure leaves both menu_ and the sink
    // untouched.
    if (menu_failure_) return err(*menu_failure_);
    menu_ = std::move(menu);
    if (menu_sink_) menu_sink_(*menu_);
    return {};
}

void HeadlessShell::set_menu_sink(std::function<void(const Menu&)> sink) {
    std::lock_guard lock(record_mutex_);
    menu_sink_ = std::move(sink);
}

void HeadlessShell::fail_set_menu(std::optional<std::string> error) {
    std::lock_guard lock(record_mutex_);
    menu_failure_ = std::move(error);
}

bool HeadlessShell::wait_for_tasks(std::chrono::milliseconds limit) { return join_tasks(limit); }

std::optional<Menu> HeadlessShell::menu() const {
    std::lock_guard lock(record_mutex_);
    return menu_;
}

Result<void> HeadlessShell::open_url(const std::string& url) {
    std::lock_guard lock(record_mutex_);
    if (opener_failure_) return err(*opener_failure_);
    opened_.push_back(url);
    return {};
}

Result<void> HeadlessShell::open_path(const std::filesystem::path& path) {
    std::lock_guard lock(record_mutex_);
    if (opener_failure_) return err(*opener_failure_);
    // Paths and URLs share one list, so opened() shows them in the order they were requested.
    opened_.push_back(path.string());
    return {};
}

void HeadlessShell::fail_opener(std::optional<std::string> error) {
    std::lock_guard lock(record_mutex_);
    opener_failure_ = std::move(error);
}

void HeadlessShell::close_main_window() {
    std::lock_guard lock(record_mutex_);
    main_window_closed_ = true;
}

std::vector<std::string> HeadlessShell::opened() const {
    std::lock_guard lock(record_mutex_);
    return opened_;
}

Result<void> HeadlessShell::clear_browsing_data() {
    std::lock_guard lock(record_mutex_);
    ++browsing_clears_;
    return {};
}

int HeadlessShell::browsing_data_clears() const {
    std::lock_guard lock(record_mutex_);
    return browsing_clears_;
}

std::shared_ptr<Window> HeadlessShell::window(std::string_view label) {
    std::lock_guard lock(record_mutex_);
    // Only this lookup honours the closed flag; main_window() keeps returning the object.
    if (label == main_window_->label() && !main_window_closed_) return main_window_;
    return nullptr;
}

void HeadlessShell::exit(int code) {
    std::function<void(int)> sink;
    {
        std::lock_guard lock(record_mutex_);
        if (exit_code_) return;  // the first exit request decides
        exit_code_ = code;
        // Copied out and called after the lock is released, so the sink may call exit_code() or
        // other methods that lock record_mutex_.
        sink = exit_sink_;
        record_cv_.notify_all();
    }
    if (sink) sink(code);
}

std::optional<int> HeadlessShell::exit_code() const {
    std::lock_guard lock(record_mutex_);
    return exit_code_;
}

bool HeadlessShell::wait_for_exit(std::chrono::milliseconds limit) const {
    std::unique_lock lock(record_mutex_);
    return record_cv_.wait_for(lock, limit, [this] { return exit_code_.has_value(); });
}

void HeadlessShell::set_exit_sink(std::function<void(int)> sink) {
    std::lock_guard lock(record_mutex_);
    exit_sink_ = std::move(sink);
}

void HeadlessShell::restart() {
    std::function<void()> sink;
    {
        std::lock_guard lock(record_mutex_);
        // Unlike exit(), where the first call decides, each restart request is counted and passed
        // on to the sink.
        ++restarts_;
        sink = restart_sink_;
    }
    if (sink) sink();
}

void HeadlessShell::set_restart_sink(std::function<void()> sink) {
    std::lock_guard lock(record_mutex_);
    restart_sink_ = std::move(sink);
}

int HeadlessShell::restart_count() const {
    std::lock_guard lock(record_mutex_);
    return restarts_;
}

}  // namespace shell::headless
