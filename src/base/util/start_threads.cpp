#include "util/start_threads.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

namespace util {
namespace {

std::mutex limit_mutex;
std::optional<std::size_t> starts_left;  // empty outside tests

}  // namespace

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

unsigned idle_cpus() {
    const unsigned usable = usable_cpus();
    // The fourth field of /proc/loadavg: the threads runnable now, this one among them.
    unsigned long runnable = 1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "re")) {
        if (std::fscanf(file, "%*s %*s %*s %lu", &runnable) != 1) runnable = 1;
        std::fclose(file);
    }
    const unsigned long others = runnable > 0 ? runnable - 1 : 0;
    return others >= usable ? 1 : static_cast<unsigned>(usable - others);
}

void before_thread_start() {
    std::lock_guard lock(limit_mutex);
    if (!starts_left) return;
    if (*starts_left == 0) throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
    --*starts_left;
}

ThreadStartLimit::ThreadStartLimit(std::size_t allowed) {
    std::lock_guard lock(limit_mutex);
    starts_left = allowed;
}

ThreadStartLimit::~ThreadStartLimit() {
    std::lock_guard lock(limit_mutex);
    starts_left.reset();
}

}  // namespace util
