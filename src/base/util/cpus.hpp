// The CPUs this process may use, and how many of them it has to itself: what helper threads are
// sized by.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace util {

// The CPUs this process may run on (its affinity mask, which taskset and cpusets narrow), fewer
// where its control group's CPU quota allows less time than that (rounded up), at least 1.
unsigned usable_cpus();

// Of those, how many this process had to itself lately (at least 1): the time its CPUs spent
// idle, waiting on a disk, running this process or work of a lower priority than its own (a
// niced build), over the time since the last call or begin_cpu_window(). A first call waits a
// moment to have a time to measure. On a busy machine a helper only takes turns with the work it
// would help, and costs more.
unsigned idle_cpus();

// Of the CPUs this process may use, how many nothing else wanted at the last begin_cpu_window()
// and now, the fewer (at least 1), without waiting: for work that must decide before a time to
// measure has passed (the decode of the text just read). A load of a few moments is missed; one
// that lasts, a build or another process's spinning, is not.
unsigned idle_cpus_at_once();

// The next idle_cpus() measures from here: a caller that will ask soon (an import, before it
// reads its file) gets an answer about the time in between, without waiting.
void begin_cpu_window();

// One reading of /proc/stat: each CPU's time (in clock ticks) by what it was spent on.
struct CpuTime {
    int cpu = 0;
    std::uint64_t total = 0;  // all of it, the time taken by the hypervisor included
    std::uint64_t idle = 0;   // idle or waiting on a disk
    std::uint64_t niced = 0;  // running work of a raised niceness
};
std::vector<CpuTime> parse_cpu_times(std::string_view proc_stat);

// From /proc/stat: the machine's threads running or waiting for a CPU as it was read.
std::optional<unsigned> runnable_threads(std::string_view proc_stat);

// How many of the `usable` CPUs of the machine's `online` nothing else wanted while `runnable`
// threads ran or waited for one, `own` of them this process's: the others taken as running where
// the process may, since which CPUs they wait for cannot be told. At least 1.
unsigned free_cpus_among(unsigned usable, unsigned online, unsigned runnable, unsigned own);

// From two readings: how many of `cpus` were free to a process that ran `own_ticks` over that
// time, counting the niced work's time as free when the process itself is not niced.
double free_cpus_between(const std::vector<CpuTime>& before, const std::vector<CpuTime>& after,
                         const std::vector<int>& cpus, double own_ticks, bool count_niced);

// The CPUs a control group's quota allows: from cgroup v2's cpu.max ("150000 100000", "max
// 100000") or v1's quota and period in microseconds (-1: none). Empty when there is no limit.
std::optional<unsigned> quota_cpus(std::string_view cpu_max);
std::optional<unsigned> quota_cpus(long long quota_us, long long period_us);

}  // namespace util
