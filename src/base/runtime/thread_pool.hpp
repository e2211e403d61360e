// The cached thread pool under spawn(): a job goes to an idle worker, or to a new worker when
// all are busy, so a task that blocks never starves another. Workers idle for a while exit.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace runtime {

struct PoolStats {
    std::size_t workers = 0;  // threads alive
    std::size_t idle = 0;     // of those, waiting for work
};

class ThreadPool {
public:
    // The pool spawn() uses. It lives until the process ends.
    static ThreadPool& shared();

    explicit ThreadPool(std::chrono::steady_clock::duration keep_alive);
    ~ThreadPool();  // waits for the workers to finish what they run
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs `job` on a worker. The job must not throw (spawn() wraps it).
    void submit(std::move_only_function<void()> job);
    PoolStats stats() const;

private:
    struct State;
    State* state_;
};

}  // namespace runtime
