/*
 * Keeps an optional process-wide allowance of thread starts under one mutex; while none is set,
 * starts pass uncounted.
 */
#include "util/start_threads.hpp"

#include <cerrno>
#include <mutex>
#include <optional>

namespace util {
namespace {

std::mutex limit_mutex;
std::optional<std::size_t> starts_left;  // empty outside tests

}  // namespace

void before_thread_start() {
    std::lock_guard lock(limit_mutex);
    if (!starts_left) return;
    // The type and code of a real refusal, so start_threads handles both alike.
    if (*starts_left == 0) throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
    --*starts_left;
}

// Limits do not nest: a second replaces the first.
ThreadStartLimit::ThreadStartLimit(std::size_t allowed) {
    std::lock_guard lock(limit_mutex);
    starts_left = allowed;
}

ThreadStartLimit::~ThreadStartLimit() {
    std::lock_guard lock(limit_mutex);
    starts_left.reset();
}

}  // namespace util
