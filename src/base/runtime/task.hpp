// spawn(fn) runs fn on the shared cached pool and answers a JoinHandle for its result.
// An exception that escapes fn ends the task abnormally; wait() then answers
// "task ended abnormally: <description>" (the exception's what(), or "unknown exception").
// Dropping the handle (or detach()) lets the task run on unobserved. spawn_apart(fn) never
// runs fn on its caller's thread nor queues it behind other tasks.
#pragma once
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/errors.hpp"
#include "runtime/thread_pool.hpp"
#include "util/result.hpp"

namespace runtime {

namespace detail {

std::string describe_current_exception();

template <class T>
struct TaskState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Result<Value>> outcome;
    bool taken = false;
};

}  // namespace detail

template <class T>
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;

    // Waits for the task to end. The result can be taken once; a later call answers
    // "task result already taken".
    Result<T> wait() {
        if (!state_) return err(std::string(TASK_RESULT_TAKEN));
        std::unique_lock lock(state_->mutex);
        state_->finished.wait(lock, [&] { return state_->outcome.has_value(); });
        return take(lock);
    }

    // Waits up to `limit`: nothing when the task is still running (the handle stays usable).
    std::optional<Result<T>> wait_for(std::chrono::steady_clock::duration limit) {
        if (!state_) return Result<T>(err(std::string(TASK_RESULT_TAKEN)));
        std::unique_lock lock(state_->mutex);
        if (!state_->finished.wait_for(lock, limit, [&] { return state_->outcome.has_value(); })) return std::nullopt;
        return take(lock);
    }

    bool is_finished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->outcome.has_value();
    }

    // Gives up the result; the task runs to its end on its own.
    void detach() { state_.reset(); }

    // Made by spawn().
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

private:
    Result<T> take(std::unique_lock<std::mutex>&) {
        if (state_->taken) return err(std::string(TASK_RESULT_TAKEN));
        state_->taken = true;
        auto& outcome = *state_->outcome;
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return Result<T>(std::in_place, std::move(*outcome));
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

// The pool's job that runs `fn` and hands its outcome to `state`.
template <class F, class T = std::invoke_result_t<std::decay_t<F>>>
std::move_only_function<void()> task_job(std::shared_ptr<TaskState<T>> state, F&& fn) {
    using State = TaskState<T>;
    return [state = std::move(state), body = std::optional<std::decay_t<F>>(std::forward<F>(fn))]() mutable {
        auto outcome = [&]() -> Result<typename State::Value> {
            try {
                if constexpr (std::is_void_v<T>) {
                    (*body)();
                    return std::monostate{};
                } else {
                    return Result<typename State::Value>(std::in_place, (*body)());
                }
            } catch (...) {
                return err(std::string(TASK_ENDED_ABNORMALLY) + detail::describe_current_exception());
            }
        }();
        body.reset();  // release what the task holds (senders, permits) before the waiter wakes
        std::lock_guard lock(state->mutex);
        state->outcome.emplace(std::move(outcome));
        state->finished.notify_all();
    };
}

}  // namespace detail

template <class F>
auto spawn(F&& fn) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
    using T = std::invoke_result_t<std::decay_t<F>>;
    auto state = std::make_shared<detail::TaskState<T>>();
    ThreadPool::shared().submit(detail::task_job(state, std::forward<F>(fn)));
    return JoinHandle<T>(std::move(state));
}

// spawn() for a task that waits on its caller (for what only the caller sends, say): it starts
// at once on a thread of its own, or not at all (nothing, `fn` dropped) when no thread can be
// had, so the caller does the work itself rather than wait on a task that waits on it.
template <class F>
auto spawn_apart(F&& fn) -> std::optional<JoinHandle<std::invoke_result_t<std::decay_t<F>>>> {
    using T = std::invoke_result_t<std::decay_t<F>>;
    auto state = std::make_shared<detail::TaskState<T>>();
    auto job = detail::task_job(state, std::forward<F>(fn));
    if (!ThreadPool::shared().submit_apart(job)) return std::nullopt;
    return JoinHandle<T>(std::move(state));
}

}  // namespace runtime
