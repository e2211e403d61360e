/*
 * Runs the executable as a child process and collects its two output streams and exit status. Each
 * stream goes to its own temporary file, so the child can write any amount without blocking on a
 * reader. The files are read and removed after the child has been waited for, when the output is
 * complete.
 */
#include "exe_support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string slurp_and_remove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return text;
}

// mkstemp writes the real name over the X's in place, so the caller learns it through `path`.
int temp_file(std::string& path) {
    path = "/tmp/ostrel-cli-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    return fd;
}

}  // namespace

ExeRun run_exe(const std::vector<std::string>& args) {
    std::string out_path, err_path;
    const int out_fd = temp_file(out_path);
    const int err_fd = temp_file(err_path);

    std::vector<std::string> words{OSTREL_EXE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into `words`, which must not change from here on; execv needs the closing
    // null.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        // A read from standard input meets its end at once instead of waiting for a terminal.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        // No display: the window path must fail the same way on every machine.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);

    ExeRun run;
    run.out = slurp_and_remove(out_path);
    run.err = slurp_and_remove(err_path);
    // A child killed by a signal has no exit status and gives -1; a failed execv shows as 127.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}
