/*
 * Estimates how many CPUs this process can put to use now, from its affinity, its control groups'
 * quotas and the load shown in /proc/stat. There are two estimates: idle_cpus_at_once counts
 * runnable threads at an instant and never sleeps, while idle_cpus compares CPU times between two
 * readings and may sleep to get a long enough window. Both use window_start, guarded by
 * window_mutex, which begin_cpu_window and each idle_cpus call replace. Calling begin_cpu_window
 * ahead of idle_cpus lets the work in between serve as the window.
 */
#include "util/cpus.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace util {
namespace {

// A file that cannot be opened gives empty text, which the parsers here turn into no quota, no
// runnable count or no CPU times, so a missing /proc or cgroup file needs no handling of its own.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the number at the front and ignores what follows, so the newline ending a cgroup file does
// no harm. A minus sign is accepted, so callers check the sign themselves; text with no leading
// number, or one too large, gives nothing.
std::optional<long long> number_in(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::vector<int> affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// The tightest quota of this process's control group and the groups above it, as far as they
// can be seen from here.
std::optional<unsigned> group_quota() {
    std::optional<unsigned> tightest;
    // Keeps the smallest quota seen; a group without a limit passes nothing and leaves the result
    // as it was.
    auto tighten = [&](std::optional<unsigned> quota) {
        if (quota && (!tightest || *quota < *tightest)) tightest = quota;
    };
    std::istringstream groups(file_text("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        // "0::/path" for cgroup v2; "N:cpu,cpuacct:/path" for v1's CPU controller.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::filesystem::path group = line.substr(second + 1);
        const bool v2 = controllers.empty();
        std::vector<std::filesystem::path> roots;
        if (v2) {
            roots = {"/sys/fs/cgroup"};
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            // The v1 CPU controller may be mounted under either name; a path that does not exist
            // reads as empty and adds no quota.
            roots = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};
        } else {
            continue;
        }
        for (const auto& root : roots) {
            // Climbs from the process's own group to the root, since a limit on a parent binds its
            // children too. For "/a/b" it looks in a/b, then a, then the mount itself, and stops
            // once the parent path is the path itself.
            for (auto at = group;; at = at.parent_path()) {
                const auto dir = root / at.relative_path();
                if (v2) {
                    tighten(quota_cpus(file_text(dir / "cpu.max")));
                } else {
                    const auto quota = number_in(file_text(dir / "cpu.cfs_quota_us"));
                    const auto period = number_in(file_text(dir / "cpu.cfs_period_us"));
                    if (quota && period) tighten(quota_cpus(*quota, *period));
                }
                if (at == at.parent_path() || at.empty()) break;
            }
        }
    }
    return tightest;
}

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What the CPUs and this process had done at one moment.
struct Reading {
    std::chrono::steady_clock::time_point at;
    std::vector<CpuTime> cpus;
    double own_seconds = 0;
    std::optional<unsigned> runnable;
};

Reading take_reading() {
    const std::string stat = file_text("/proc/stat");
    return {std::chrono::steady_clock::now(), parse_cpu_times(stat), process_cpu_seconds(), runnable_threads(stat)};
}

// The free CPUs of one reading, the thread that took it aside.
unsigned free_cpus_in(const Reading& reading, unsigned usable) {
    if (!reading.runnable) return usable;
    const auto online = static_cast<unsigned>(reading.cpus.size());
    // The reading thread is itself runnable, so one is taken off the count. The online count is
    // raised to at least the usable one in case /proc/stat listed fewer CPUs or could not be read.
    return free_cpus_among(usable, std::max(online, usable), *reading.runnable, 1);
}

// A reading older than this says nothing of the machine as it is now.
constexpr auto RECENT_READING = std::chrono::seconds(1);

// Shorter than this, the clock ticks the times are counted in say too little.
constexpr auto LEAST_WINDOW = std::chrono::milliseconds(20);

std::mutex window_mutex;
std::optional<Reading> window_start;

}  // namespace

std::vector<CpuTime> parse_cpu_times(std::string_view proc_stat) {
    std::vector<CpuTime> cpus;
    std::istringstream lines{std::string(proc_stat)};
    for (std::string line; std::getline(lines, line);) {
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice"; guest time is
        // in user time already.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        CpuTime time;
        std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (!(fields >> time.cpu >> user >> nice >> system >> idle)) continue;
        // On a shorter line the missing fields keep their initial zeros, so the total still adds
        // up.
        fields >> iowait >> irq >> softirq >> steal;  // absent on old kernels
        time.total = user + nice + system + idle + iowait + irq + softirq + steal;
        time.idle = idle + iowait;
        time.niced = nice;
        cpus.push_back(time);
    }
    return cpus;
}

std::optional<unsigned> runnable_threads(std::string_view proc_stat) {
    constexpr std::string_view KEY = "procs_running ";
    for (std::size_t at = proc_stat.find(KEY); at != std::string_view::npos; at = proc_stat.find(KEY, at + 1)) {
        // The key counts only at the start of a line; a match inside another line is passed over.
        if (at != 0 && proc_stat[at - 1] != '\n') continue;
        const auto count = number_in(proc_stat.substr(at + KEY.size()));
        if (!count || *count < 0) return std::nullopt;
        return static_cast<unsigned>(*count);
    }
    return std::nullopt;
}

// Worked example: with 4 usable CPUs of 8 online, 7 runnable threads and 1 of them our own, 6
// others leave 2 free, so the answer is 2. The answer is at least 1 however busy the machine is,
// and the subtractions stop at zero because the values are unsigned.
unsigned free_cpus_among(unsigned usable, unsigned online, unsigned runnable, unsigned own) {
    const unsigned others = runnable > own ? runnable - own : 0;
    const unsigned left = online > others ? online - others : 0;
    return std::clamp(std::min(usable, left), 1u, std::max(usable, 1u));
}

// Our own ticks count as free, since the caller could use that time itself. For example, two CPUs
// with 200 ticks between them, 120 idle and 30 our own, give 2 * 150 / 200 = 1.5 free CPUs.
double free_cpus_between(const std::vector<CpuTime>& before, const std::vector<CpuTime>& after,
                         const std::vector<int>& cpus, double own_ticks, bool count_niced) {
    auto find = [](const std::vector<CpuTime>& times, int cpu) -> const CpuTime* {
        const auto at = std::find_if(times.begin(), times.end(), [&](const CpuTime& t) { return t.cpu == cpu; });
        return at == times.end() ? nullptr : &*at;
    };
    double total = 0;
    double free = 0;
    std::size_t counted = 0;
    for (const int cpu : cpus) {
        const CpuTime* from = find(before, cpu);
        const CpuTime* to = find(after, cpu);
        // A CPU missing from either reading, as when it went on or off line in between, is left
        // out of the count too.
        if (!from || !to || to->total < from->total) continue;
        ++counted;
        total += static_cast<double>(to->total - from->total);
        free += static_cast<double>(to->idle - from->idle);
        if (count_niced) free += static_cast<double>(to->niced - from->niced);
    }
    // When no tick has passed there is nothing to divide by, and the CPUs found count as free.
    if (counted == 0 || total <= 0) return static_cast<double>(counted);
    // Each CPU's time is counted in whole ticks: their sum over the CPUs is the steadier share.
    return static_cast<double>(counted) * std::clamp((free + own_ticks) / total, 0.0, 1.0);
}

std::optional<unsigned> quota_cpus(std::string_view cpu_max) {
    const auto space = cpu_max.find(' ');
    if (space == std::string_view::npos || cpu_max.starts_with("max")) return std::nullopt;
    const auto quota = number_in(cpu_max.substr(0, space));
    const auto period = number_in(cpu_max.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    return quota_cpus(*quota, *period);
}

std::optional<unsigned> quota_cpus(long long quota_us, long long period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    // Rounds up, so part of a CPU counts as a whole one: 150000 us in each 100000 us gives 249999
    // / 100000 = 2.
    return static_cast<unsigned>(std::max<long long>(1, (quota_us + period_us - 1) / period_us));
}

unsigned usable_cpus() {
    auto count = static_cast<unsigned>(affinity().size());
    // An empty affinity list means the call failed; the hardware count stands in, and as that may
    // be 0 when unknown, it is raised to 1.
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    if (const auto quota = group_quota()) count = std::min(count, *quota);
    return count;
}

void begin_cpu_window() {
    auto reading = take_reading();
    const std::lock_guard lock(window_mutex);
    window_start = std::move(reading);
}

unsigned idle_cpus_at_once() {
    const unsigned usable = usable_cpus();
    const Reading now = take_reading();
    unsigned free = free_cpus_in(now, usable);
    const std::lock_guard lock(window_mutex);
    // The lower of the two readings wins, so a brief lull now does not hide load seen within the
    // last second. The stored reading is left in place for idle_cpus.
    if (window_start && now.at - window_start->at < RECENT_READING)
        free = std::min(free, free_cpus_in(*window_start, usable));
    return free;
}

unsigned idle_cpus() {
    const unsigned usable = usable_cpus();
    std::optional<Reading> from;
    {
        // Works on a copy, so the lock is not held during the sleep below.
        const std::lock_guard lock(window_mutex);
        from = window_start;
    }
    if (!from) from = take_reading();
    // Waits only for what is missing: a window begun 5 ms ago sleeps about 15 ms more, and one of
    // 20 ms or longer not at all.
    if (const auto since = std::chrono::steady_clock::now() - from->at; since < LEAST_WINDOW)
        std::this_thread::sleep_for(LEAST_WINDOW - since);
    auto to = take_reading();
    const double ticks_per_second = static_cast<double>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
    // Brings our CPU seconds to the clock ticks /proc/stat counts in; 0.3 s at 100 ticks a second
    // is 30 ticks.
    const double own_ticks = (to.own_seconds - from->own_seconds) * ticks_per_second;
    // Niced work yields to a process that is not niced itself.
    const bool niced = ::getpriority(PRIO_PROCESS, 0) > 0;
    const double free = free_cpus_between(from->cpus, to.cpus, affinity(), own_ticks, !niced);
    {
        const std::lock_guard lock(window_mutex);
        // The end of this window starts the next, so a later call measures only the time since
        // this one.
        window_start = std::move(to);
    }
    return std::clamp(static_cast<unsigned>(std::lround(free)), 1u, usable);
}

}  // namespace util
