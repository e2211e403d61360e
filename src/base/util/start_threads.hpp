// Threads started by hand, for work that must not wait on a pool its caller may be running on.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace util {

// Up to `count` threads, the i-th running `run(i)` (or `run(stop, i)`), as many as the system
// lets start: the caller does what the threads that did not start would have done.
template <class Run>
std::vector<std::jthread> start_threads(std::size_t count, const Run& run) {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}

}  // namespace util
