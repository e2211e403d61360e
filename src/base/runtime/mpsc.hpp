// Multi-producer, single-consumer channels.
//   auto [tx, rx] = runtime::mpsc::channel<Request>(100);   // bounded: send waits while full
//   auto [tx, rx] = runtime::mpsc::unbounded_channel<Event>();
// Senders are copied freely (one per producer); the channel closes for the receiver when the
// last sender is gone, and recv() still hands out everything queued before it says
// "channel closed". When the receiver is dropped (or close()d), sends fail with
// "channel closed"; dropping the receiver also destroys what was still queued, so one-shot
// reply senders inside queued requests wake their waiters.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/errors.hpp"
#include "util/result.hpp"

namespace runtime::mpsc {

namespace detail {

template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiving = true;  // false once the receiver is dropped or closed

    bool can_send() const { return !receiving || queue.size() < capacity; }
};

inline Result<void> closed() { return err(std::string(CHANNEL_CLOSED)); }

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;  // not connected: every send fails with "channel closed"
    explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value, waiting while a bounded channel is full.
    Result<void> send(T value) {
        if (!state_) return detail::closed();
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return state_->can_send(); });
        return push(lock, std::move(value));
    }

    // Like send, but waits at most `limit` for room ("timed out").
    Result<void> send_for(T value, std::chrono::steady_clock::duration limit) {
        if (!state_) return detail::closed();
        std::unique_lock lock(state_->mutex);
        if (!state_->not_full.wait_for(lock, limit, [&] { return state_->can_send(); }))
            return err(std::string(TIMED_OUT));
        return push(lock, std::move(value));
    }

    // Queues the value only if there is room now ("channel full" otherwise). On failure the
    // argument is left as it was, so the caller can keep it.
    Result<void> try_send(T&& value) {
        if (!state_) return detail::closed();
        std::unique_lock lock(state_->mutex);
        if (!state_->can_send()) return err(std::string(CHANNEL_FULL));
        return push(lock, std::move(value));
    }

    // True when the receiver is gone or closed: every send will fail.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiving;
    }

private:
    Result<void> push(std::unique_lock<std::mutex>& lock, T&& value) {
        if (!state_->receiving) return detail::closed();
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return {};
    }

    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->not_empty.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;  // not connected: behaves as closed
    explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { drop(); }

    // The next value, waiting for one; "channel closed" once the senders are gone and the
    // queue is empty.
    Result<T> recv() {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return ready(); });
        return pop(lock);
    }

    // Like recv, waiting at most `limit` ("timed out").
    Result<T> recv_for(std::chrono::steady_clock::duration limit) {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        if (!state_->not_empty.wait_for(lock, limit, [&] { return ready(); })) return err(std::string(TIMED_OUT));
        return pop(lock);
    }

    // The next value if one is queued ("channel empty" otherwise, "channel closed" when no
    // value can come any more).
    Result<T> try_recv() {
        if (!state_) return err(std::string(CHANNEL_CLOSED));
        std::unique_lock lock(state_->mutex);
        if (!ready()) return err(std::string(CHANNEL_EMPTY));
        return pop(lock);
    }

    // Refuses further sends but keeps what is queued for recv(); senders waiting for room fail.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiving = false;
        }
        state_->not_full.notify_all();
        state_->not_empty.notify_all();
    }

    // A new sender while the channel still has one and is receiving; none otherwise. Lets the
    // consumer hand work to another task whose result comes back through the channel, without
    // keeping the channel open by itself.
    std::optional<Sender<T>> sender() const {
        if (!state_) return std::nullopt;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->senders == 0 || !state_->receiving) return std::nullopt;
            ++state_->senders;
        }
        return Sender<T>(state_);
    }

    // Number of values queued now.
    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

private:
    // A value is there, or none can come any more.
    bool ready() const { return !state_->queue.empty() || state_->senders == 0 || !state_->receiving; }

    Result<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return err(std::string(CHANNEL_CLOSED));
        Result<T> value(std::in_place, std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    void drop() {
        if (!state_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiving = false;
            left.swap(state_->queue);
        }
        state_->not_full.notify_all();
        left.clear();  // outside the lock: a value's destructor may use other channels
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

// A bounded channel holding at most `capacity` (at least 1) queued values.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    if (capacity == 0) {
        std::fputs("runtime::mpsc::channel: capacity must be at least 1\n", stderr);
        std::abort();
    }
    auto state = std::make_shared<detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::State<T>>(std::numeric_limits<std::size_t>::max());
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime::mpsc
