// Broadcast: every receiver sees every value sent after it subscribed.
//   auto [tx, rx] = runtime::broadcast<Event>(64);
//   auto rx2 = tx.subscribe();
// The channel keeps the last `capacity` values. A receiver that falls further behind loses the
// oldest ones: its next recv answers "receiver lagged by N messages" and the one after that
// continues with the oldest value still kept. When every sender is gone, receivers get what is
// left and then "channel closed". Values are copied to each receiver.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "runtime/errors.hpp"
#include "util/result.hpp"

namespace runtime {

// True for the error text of a lagging broadcast receiver.
inline bool is_lagged(std::string_view error) { return error.starts_with("receiver lagged by "); }

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable sent;
    std::deque<T> kept;           // the last `capacity` values
    std::uint64_t first_seq = 0;  // sequence number of kept.front()
    const std::size_t capacity;
    std::size_t senders = 1;
    std::size_t receivers = 0;

    std::uint64_t end_seq() const { return first_seq + kept.size(); }
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {}
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { release(); }

    // Sends to every current receiver and answers how many there are (0 is not an error).
    std::size_t send(T value) {
        if (!state_) return 0;
        std::unique_lock lock(state_->mutex);
        state_->kept.push_back(std::move(value));
        if (state_->kept.size() > state_->capacity) {
            state_->kept.pop_front();
            ++state_->first_seq;
        }
        std::size_t receivers = state_->receivers;
        lock.unlock();
        state_->sent.notify_all();
        return receivers;
    }

    // A new receiver that sees the values sent from now on.
    BroadcastReceiver<T> subscribe() const;

    std::size_t receiver_count() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

private:
    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->sent.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
public:
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
        : state_(std::move(state)), next_(next) {}
    BroadcastReceiver(BroadcastReceiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
            next_ = other.next_;
        }
        return *this;
    }
    ~BroadcastReceiver() { release(); }

    // The next value, waiting for one.
    Result<T> recv() {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        state_->sent.wait(lock, [&] { return ready(); });
        return take();
    }

    // Like recv, waiting at most `limit` ("timed out").
    Result<T> recv_for(std::chrono::steady_clock::duration limit) {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        if (!state_->sent.wait_for(lock, limit, [&] { return ready(); })) return err(std::string(TIMED_OUT));
        return take();
    }

    // The next value if there is one now ("channel empty" otherwise).
    Result<T> try_recv() {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        if (!ready()) return err(std::string(CHANNEL_EMPTY));
        return take();
    }

private:
    bool ready() const { return next_ < state_->end_seq() || state_->senders == 0; }

    Result<T> take() {
        if (next_ < state_->first_seq) {
            auto missed = state_->first_seq - next_;
            next_ = state_->first_seq;
            return err(fmt::format("receiver lagged by {} messages", missed));
        }
        if (next_ == state_->end_seq()) return err(std::string(CHANNEL_CLOSED));
        return Result<T>(std::in_place, state_->kept[next_++ - state_->first_seq]);
    }

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
        }
        state_.reset();  // after unlocking: this may free the mutex
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_;
};

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    return BroadcastReceiver<T>(state_, state_->end_seq());
}

// A broadcast channel keeping the last `capacity` (at least 1) values for slow receivers.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
    if (capacity == 0) {
        std::fputs("runtime::broadcast: capacity must be at least 1\n", stderr);
        std::abort();
    }
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
    state->receivers = 1;
    return {BroadcastSender<T>(state), BroadcastReceiver<T>(state, 0)};
}

}  // namespace runtime
