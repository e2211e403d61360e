#include "runtime/thread_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/start_threads.hpp"

namespace runtime {

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable all_gone;
    std::deque<std::move_only_function<void()>> jobs;
    std::chrono::steady_clock::duration keep_alive;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;

    // Under the lock: one more worker, or the system's refusal.
    void start_worker() {
        util::before_thread_start();
        std::thread worker([this] { run_worker(); });
        pthread_setname_np(worker.native_handle(), "ostrel-task");
        worker.detach();
        ++workers;
    }

    void run_worker() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            bool have_job = work.wait_for(lock, keep_alive, [&] { return !jobs.empty() || stopping; });
            --idle;
            if (!have_job || jobs.empty()) break;  // idle too long, or stopping with nothing queued
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // release what the job holds before waiting again
            lock.lock();
        }
        if (--workers == 0) all_gone.notify_all();
    }
};

namespace {
ThreadPool* shared_pool = nullptr;
}  // namespace

ThreadPool& ThreadPool::shared() {
    // Never destroyed: detached tasks may still run while static objects are torn down.
    static ThreadPool* pool = [] {
        shared_pool = new ThreadPool(std::chrono::seconds(10));
        ::pthread_atfork(&ThreadPool::before_fork, &ThreadPool::after_fork_in_parent, &ThreadPool::after_fork_in_child);
        return shared_pool;
    }();
    return *pool;
}

// The fork happens between two of the pool's steps, never inside one.
void ThreadPool::before_fork() { shared_pool->state_->mutex.lock(); }
void ThreadPool::after_fork_in_parent() { shared_pool->state_->mutex.unlock(); }

// A child of fork() has none of its parent's threads: its pool starts again with no worker (a
// job handed to a worker counted idle would wait for ever). The parent's state is left as it
// is, its waiters and jobs belonging to threads the child does not have.
void ThreadPool::after_fork_in_child() {
    auto* fresh = new State;
    fresh->keep_alive = shared_pool->state_->keep_alive;
    shared_pool->state_ = fresh;
}

ThreadPool::ThreadPool(std::chrono::steady_clock::duration keep_alive) : state_(new State) {
    state_->keep_alive = keep_alive;
}

ThreadPool::~ThreadPool() {
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->work.notify_all();
        state_->all_gone.wait(lock, [&] { return state_->workers == 0; });
    }
    delete state_;
}

void ThreadPool::submit(std::move_only_function<void()> job) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Every queued job needs a waiting worker of its own; otherwise start one more.
    if (state_->jobs.size() <= state_->idle) {
        state_->work.notify_one();
        return;
    }
    try {
        state_->start_worker();
    } catch (const std::system_error&) {
        // No thread could be made: a busy worker takes the job when it is free. With no worker
        // at all, run it here rather than never.
        if (state_->workers == 0) {
            auto inline_job = std::move(state_->jobs.back());
            state_->jobs.pop_back();
            lock.unlock();
            inline_job();
        }
    }
}

bool ThreadPool::submit_apart(std::move_only_function<void()>& job) {
    std::unique_lock lock(state_->mutex);
    if (state_->jobs.size() >= state_->idle) {
        try {
            state_->start_worker();
        } catch (const std::system_error&) {
            return false;
        }
    } else {
        state_->work.notify_one();
    }
    state_->jobs.push_back(std::move(job));
    return true;
}

PoolStats ThreadPool::stats() const {
    std::lock_guard lock(state_->mutex);
    return {state_->workers, state_->idle};
}

}  // namespace runtime
