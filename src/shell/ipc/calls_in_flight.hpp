// The asynchronous calls the dispatcher has taken and not yet answered. Every way out of the
// application waits for them before the storage barrier and the shutdown hooks, so that what
// the UI sent before the exit is carried out while the project is still open and locked.
//   auto ticket = in_flight.arrive();          // on the dispatching thread, as the call arrives
//   ticket.run([&] { ... answer the call ... });
//   in_flight.wait_for_others(5s);             // from an exit, inside a call or not
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace ipc {

class CallsInFlight {
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        std::size_t count = 0;
    };

public:
    // Held from a call's arrival until its answer; a ticket never run ends when dropped.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { finish(); }

        // Runs the call, then ends the ticket. A wait from inside the call does not wait for it.
        void run(const std::function<void()>& call);

    private:
        friend class CallsInFlight;
        explicit Ticket(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void finish();
        std::shared_ptr<State> state_;
    };

    Ticket arrive();
    // Waits at most `limit` until no call but the caller's own is in flight; answers how many
    // are still in flight besides it.
    std::size_t wait_for_others(std::chrono::milliseconds limit) const;
    // The call running on this thread no longer counts as in flight: an exit's own call, so
    // that two exits do not wait for each other.
    static void leave();

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ipc
