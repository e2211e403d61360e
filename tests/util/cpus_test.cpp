#include "util/cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

struct Spent {
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, steal = 0;
};

// /proc/stat as the kernel writes it: the machine's sum first, then a line per CPU, then the rest.
std::string proc_stat(const std::vector<Spent>& cpus) {
    std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        const auto& c = cpus[i];
        text +=
            fmt::format("cpu{} {} {} {} {} {} 0 0 {} 0 0\n", i, c.user, c.nice, c.system, c.idle, c.iowait, c.steal);
    }
    return text + "intr 12345 0 0\nctxt 999\nprocs_running 14\nprocs_blocked 0\n";
}

TEST(CpuTimes, ReadsEachCpusLineAndNothingElse) {
    const auto times = util::parse_cpu_times(proc_stat({{10, 20, 30, 40, 50, 60}, {1, 0, 0, 7, 0, 0}}));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].cpu, 0);
    EXPECT_EQ(times[0].total, 210u);
    EXPECT_EQ(times[0].idle, 90u);
    EXPECT_EQ(times[0].niced, 20u);
    EXPECT_EQ(times[1].cpu, 1);
    EXPECT_EQ(times[1].total, 8u);
    // A kernel of old writes only the first four fields.
    const auto old = util::parse_cpu_times("cpu0 5 0 5 10\n");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].total, 20u);
}

// Four CPUs over 100 ticks each: the CPUs the process has to itself are those idle or waiting on a
// disk, running the process itself, or running niced work while the process is not niced; of
// only the CPUs it may run on. A machine of niced builds at a load of 14 is free to an import.
TEST(CpuTimes, FreeCpusAreWhatTheProcessHasToItself) {
    struct Case {
        const char* name;
        std::vector<Spent> spent;  // over the window
        std::vector<int> cpus;     // the process may run on
        double own_ticks;
        bool count_niced;
        double free;
    };
    const Spent idle{0, 0, 0, 100, 0, 0};
    const Spent busy{90, 0, 10, 0, 0, 0};
    const Spent niced{0, 95, 5, 0, 0, 0};
    const Spent waiting{5, 0, 5, 10, 80, 0};
    const Spent stolen{0, 0, 0, 50, 0, 50};
    const std::vector<Case> cases = {
        {"an idle machine", {idle, idle, idle, idle}, {0, 1, 2, 3}, 0, true, 4},
        {"every CPU busy", {busy, busy, busy, busy}, {0, 1, 2, 3}, 0, true, 0},
        {"half of them busy", {busy, idle, busy, idle}, {0, 1, 2, 3}, 0, true, 2},
        {"niced builds everywhere", {niced, niced, niced, niced}, {0, 1, 2, 3}, 0, true, 3.8},
        {"niced builds, the process niced too", {niced, niced, niced, niced}, {0, 1, 2, 3}, 0, false, 0},
        {"waiting on a disk", {waiting, waiting, idle, idle}, {0, 1, 2, 3}, 0, true, 3.8},
        {"busy where it may not run", {idle, idle, busy, busy}, {0, 1}, 0, true, 2},
        {"idle where it may not run", {busy, busy, idle, idle}, {0, 1}, 0, true, 0},
        {"busy with the process itself", {busy, busy, idle, idle}, {0, 1, 2, 3}, 200, true, 4},
        {"half taken by the hypervisor", {stolen, stolen, stolen, stolen}, {0, 1, 2, 3}, 0, true, 2},
        {"a CPU the readings lack", {idle, idle}, {0, 1, 7}, 0, true, 2},
    };
    for (const auto& c : cases) {
        std::vector<Spent> zero(c.spent.size());
        const auto before = util::parse_cpu_times(proc_stat(zero));
        const auto after = util::parse_cpu_times(proc_stat(c.spent));
        EXPECT_NEAR(util::free_cpus_between(before, after, c.cpus, c.own_ticks, c.count_niced), c.free, 1e-9) << c.name;
    }
}

// What the machine runs at one moment: the threads running or waiting for a CPU, of which the one
// reading is this process's. With as many others as CPUs, none is idle and work that would be
// helped takes the serial path; the others are counted against the CPUs the process may run on,
// as where they wait cannot be told.
TEST(CpuTimes, TheCpusFreeAtOnceAreThoseNoOtherRunnableThreadWants) {
    EXPECT_EQ(util::runnable_threads(proc_stat({{}, {}})), 14u);
    EXPECT_EQ(util::runnable_threads("cpu0 1 0 1 5\nprocs_blocked 3\n"), std::nullopt);
    EXPECT_EQ(util::runnable_threads("xprocs_running 9\nprocs_running 2\n"), 2u);
    struct Case {
        const char* name;
        unsigned usable, online, runnable, own, free;
    };
    const std::vector<Case> cases = {
        {"an idle machine", 15, 15, 1, 1, 15},
        {"a spinning process on each CPU", 15, 15, 16, 1, 1},
        {"more runnable than CPUs", 15, 15, 40, 1, 1},
        {"half the CPUs busy", 15, 15, 9, 1, 7},
        {"two of its own threads busy", 15, 15, 3, 2, 14},
        {"four CPUs of its own, the rest of the machine busy", 4, 15, 12, 1, 4},
        {"four CPUs of its own, the machine all but full", 4, 15, 14, 1, 2},
        {"a count that missed the reader", 8, 8, 0, 1, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::free_cpus_among(c.usable, c.online, c.runnable, c.own), c.free) << c.name;
}

TEST(CpuTimes, AQuotaAllowsItsShareRoundedUp) {
    EXPECT_EQ(util::quota_cpus("max 100000\n"), std::nullopt);
    EXPECT_EQ(util::quota_cpus("150000 100000\n"), 2u);
    EXPECT_EQ(util::quota_cpus("400000 100000"), 4u);
    EXPECT_EQ(util::quota_cpus("20000 100000"), 1u);
    EXPECT_EQ(util::quota_cpus(""), std::nullopt);
    EXPECT_EQ(util::quota_cpus(-1, 100000), std::nullopt);
    EXPECT_EQ(util::quota_cpus(250000, 100000), 3u);
}

// On this machine as it stands: the CPUs follow the process's affinity, and the idle ones are
// among them, however busy the machine is.
TEST(CpuTimes, TheProcessCountsOnlyTheCpusItMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    }
    const unsigned whole = util::usable_cpus();
    EXPECT_LE(whole, cpus.size());
    for (const std::size_t usable : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
        if (usable > cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < usable; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        const unsigned seen = util::usable_cpus();
        util::begin_cpu_window();
        const unsigned idle = util::idle_cpus();
        const unsigned idle_at_once = util::idle_cpus_at_once();
        ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_GE(idle_at_once, 1u);
        EXPECT_LE(idle_at_once, seen);
        EXPECT_EQ(seen, std::min<unsigned>(static_cast<unsigned>(usable), whole)) << usable << " CPUs";
        EXPECT_GE(idle, 1u);
        EXPECT_LE(idle, seen);
    }
}

}  // namespace
