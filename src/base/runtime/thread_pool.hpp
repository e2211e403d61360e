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

    // Runs `job` on a worker. The job must not throw (spawn() wraps it). Where no thread can
    // start and none is alive, it runs here, before submit() returns: so a job that waits on
    // its submitter goes through submit_apart() instead.
    void submit(std::move_only_function<void()> job);
    // Runs `job` on a worker that takes it at once (an idle one, or one started for it), never
    // here nor behind a busy one. False, `job` untouched, when no thread can take it.
    bool submit_apart(std::move_only_function<void()>& job);
    PoolStats stats() const;

private:
    static void before_fork();
    static void after_fork_in_parent();
    static void after_fork_in_child();

    struct State;
    State* state_;
};

}  // namespace runtime
