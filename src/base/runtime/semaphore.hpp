// A counting semaphore with RAII permits: a Permit gives its unit back when destroyed.
//   runtime::Semaphore downloads(4);
//   auto permit = downloads.acquire();            // waits for a unit
//   if (auto p = downloads.try_acquire()) …       // only if one is free now
// Permits stay valid even if the Semaphore object is destroyed first.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace runtime {

class Semaphore {
    struct State;

public:
    class Permit {
    public:
        Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
        Permit& operator=(Permit&& other) noexcept;
        ~Permit();
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

    private:
        friend class Semaphore;
        explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Semaphore(std::size_t permits);

    Permit acquire();
    std::optional<Permit> try_acquire();
    std::optional<Permit> acquire_for(std::chrono::steady_clock::duration limit);
    // Units free now.
    std::size_t available() const;
    // Adds units (for example when a limit is raised).
    void add_permits(std::size_t count);

private:
    std::shared_ptr<State> state_;
};

}  // namespace runtime
