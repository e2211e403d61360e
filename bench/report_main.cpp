// The main of every benchmark program: standard output carries the report alone (with
// --benchmark_format=json, only the JSON), and whatever else writes to file descriptor 1,
// the backend's log among it, goes to standard error.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    std::fflush(stdout);
    const int report_fd = ::dup(STDOUT_FILENO);
    if (report_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("benchmark: cannot keep standard output for the report");
        return 1;
    }
    __gnu_cxx::stdio_filebuf<char> report(report_fd, std::ios::out);
    std::streambuf* const console = std::cout.rdbuf(&report);
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout.flush();
    std::cout.rdbuf(console);  // before the report's buffer goes
    return status;
}
