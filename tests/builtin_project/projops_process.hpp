#pragma once
#include <string>
#include <vector>

namespace projops_test {

struct ProcessOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real executable with `args` and collects what it printed.
ProcessOutput run_executable(const std::vector<std::string>& args);

}  // namespace projops_test
