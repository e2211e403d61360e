// One value from one sender to one receiver, e.g. the reply to a request.
//   auto [reply_tx, reply_rx] = runtime::oneshot<Result<Bind>>();
// The receiver gets the value, or "sender dropped" when the sender goes away without sending.
// The sender sees when the receiver is gone (is_closed()); send() then fails with
// "receiver dropped".
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/errors.hpp"
#include "util/result.hpp"

namespace runtime {

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { drop(); }

    // Hands the value over; a sender sends once. "receiver dropped" when nobody is listening.
    Result<void> send(T value) {
        if (!state_) return err(std::string(RECEIVER_DROPPED));
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return err(std::string(RECEIVER_DROPPED));
        state->value.emplace(std::move(value));
        lock.unlock();
        state->changed.notify_all();
        return {};
    }

    // True when the receiver is gone: a send would be wasted.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    void drop() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { drop(); }

    // Waits for the value; "sender dropped" when none will come. The value is taken once.
    Result<T> recv() {
        if (!state_) return err(std::string(SENDER_DROPPED));
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->value || state_->sender_gone; });
        return take(lock);
    }

    // Like recv, waiting at most `limit` ("timed out"; a later recv can still get the value).
    Result<T> recv_for(std::chrono::steady_clock::duration limit) {
        if (!state_) return err(std::string(SENDER_DROPPED));
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait_for(lock, limit, [&] { return state_->value || state_->sender_gone; }))
            return err(std::string(TIMED_OUT));
        return take(lock);
    }

private:
    Result<T> take(std::unique_lock<std::mutex>& lock) {
        if (!state_->value) return err(std::string(SENDER_DROPPED));
        Result<T> value(std::in_place, std::move(*state_->value));
        state_->value.reset();
        lock.unlock();
        drop();
        return value;
    }

    void drop() {
        if (!state_) return;
        std::optional<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            left.swap(state_->value);
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace runtime
