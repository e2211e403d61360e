// Threads started by hand, for work that must not wait on a pool its caller may be running on.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace util {

// Throws the std::system_error a refused thread start throws, when a ThreadStartLimit says so.
// Every thread the process starts of its own goes through here first.
void before_thread_start();

// While one lives, at most `allowed` threads start through before_thread_start(): a system
// that lets few threads start (a process limit), as tests make it.
class ThreadStartLimit {
public:
    explicit ThreadStartLimit(std::size_t allowed);
    ~ThreadStartLimit();
    ThreadStartLimit(const ThreadStartLimit&) = delete;
    ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;
};

// Up to `count` threads, the i-th running `run(i)` (or `run(stop, i)`), as many as the system
// lets start: the caller does what the threads that did not start would have done.
template <class Run>
std::vector<std::jthread> start_threads(std::size_t count, const Run& run) {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            before_thread_start();
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}

}  // namespace util
