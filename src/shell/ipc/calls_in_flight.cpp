#include "ipc/calls_in_flight.hpp"

#include <utility>

namespace ipc {

namespace {
// The ticket of the call running on this thread: an exit that is itself a call waits only for
// the others.
thread_local CallsInFlight::Ticket* running_ticket = nullptr;
}  // namespace

void CallsInFlight::Ticket::run(const std::function<void()>& call) {
    struct Running {
        CallsInFlight::Ticket* outer;
        ~Running() { running_ticket = outer; }
    } running{std::exchange(running_ticket, this)};
    call();
    finish();
}

void CallsInFlight::Ticket::finish() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        --state_->count;
    }
    state_->idle.notify_all();
    state_.reset();
}

CallsInFlight::Ticket CallsInFlight::arrive() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
    return Ticket(state_);
}

std::size_t CallsInFlight::wait_for_others(std::chrono::milliseconds limit) const {
    const std::size_t own = running_ticket != nullptr && running_ticket->state_ == state_ ? 1 : 0;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, limit, [&] { return state_->count <= own; });
    return state_->count - own;
}

void CallsInFlight::leave() {
    if (running_ticket != nullptr) running_ticket->finish();
}

}  // namespace ipc
