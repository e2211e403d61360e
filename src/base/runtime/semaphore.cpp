/*
 * Keeps a count of free units under one mutex. Acquiring lowers it once it is above zero; a
 * permit's end raises it and wakes waiters. Each Permit shares ownership of the state, so it can
 * return its unit after the Semaphore is gone.
 */
#include "runtime/semaphore.hpp"

#include <condition_variable>
#include <mutex>

namespace runtime {

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t available;

    void release(std::size_t count) {
        {
            std::lock_guard lock(mutex);
            available += count;
        }
        // One unit serves one waiter; more may serve several, so all wake and recheck the count.
        if (count == 1)
            freed.notify_one();
        else
            freed.notify_all();
    }
};

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        // The unit held so far goes back before state_ is overwritten, or it would be lost.
        if (state_) state_->release(1);
        state_ = std::move(other.state_);
    }
    return *this;
}

Semaphore::Permit::~Permit() {
    // A moved-from permit holds null and returns nothing.
    if (state_) state_->release(1);
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<State>()) { state_->available = permits; }

Semaphore::Permit Semaphore::acquire() {
    std::unique_lock lock(state_->mutex);
    state_->freed.wait(lock, [&] { return state_->available > 0; });
    --state_->available;
    return Permit(state_);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
    std::lock_guard lock(state_->mutex);
    if (state_->available == 0) return std::nullopt;
    --state_->available;
    return Permit(state_);
}

std::optional<Semaphore::Permit> Semaphore::acquire_for(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(state_->mutex);
    // The count is tested once more at the deadline before giving up.
    if (!state_->freed.wait_for(lock, limit, [&] { return state_->available > 0; })) return std::nullopt;
    --state_->available;
    return Permit(state_);
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(state_->mutex);
    return state_->available;
}

void Semaphore::add_permits(std::size_t count) { state_->release(count); }

}  // namespace runtime
