#pragma once
#include <string>
#include <vector>

// Runs the real executable with the given arguments (raw bytes, no shell) and
// returns what it wrote and how it ended.
struct ExeRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit normally
};

ExeRun run_exe(const std::vector<std::string>& args);
