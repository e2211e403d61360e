// What a benchmark program prints: its standard output is the report alone, so that a run
// with --benchmark_format=json gives JSON, while the backend's log goes to standard error.
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "support/process.hpp"

namespace {

TEST(BenchmarkOutput, StandardOutputHoldsOnlyTheReport) {
#ifndef OSTREL_BENCH_NODE_SAVE_PATH
    GTEST_SKIP() << "built without the benchmarks";
#else
    // This one sets up the whole backend, whose log writes to the terminal.
    const auto run = test_support::run_program(OSTREL_BENCH_NODE_SAVE_PATH,
                                               {"--benchmark_filter=BM_SaveNodeThroughDispatcherUnchanged",
                                                "--benchmark_min_time=0.001", "--benchmark_format=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = json::Value::parse(run.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.out;
    ASSERT_EQ(report["benchmarks"].size(), 1u) << run.out;
    EXPECT_EQ(report["benchmarks"][0]["name"], "BM_SaveNodeThroughDispatcherUnchanged");
    EXPECT_NE(run.err.find("[CORE]"), std::string::npos) << "the log went nowhere";
#endif
}

}  // namespace
