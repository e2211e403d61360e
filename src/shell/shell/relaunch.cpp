#include "shell/relaunch.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "util/os_error.hpp"

namespace shell {

Result<void> relaunch(const std::vector<std::string>& args) {
    if (args.empty()) return err("cannot start again: no program name");
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // What is still buffered would be lost with the old image.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The running image itself, wherever it was started from and whatever argv[0] says.
    ::execv("/proc/self/exe", argv.data());
    return err("cannot start again: " + util::last_os_error_text());
}

}  // namespace shell
