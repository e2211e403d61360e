/*
 * Runs the executable at OSTREL_EXE_PATH in a forked child whose stdout and stderr go to files in
 * a temporary folder and whose stdin is /dev/null, then reads both files back once the child has
 * ended.
 */
#include "projops_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "projops_temp_dir.hpp"

namespace projops_test {

ProcessOutput run_executable(const std::vector<std::string>& args) {
    TempDir capture;
    std::string out_path = (capture.path() / "out").string();
    std::string err_path = (capture.path() / "err").string();
    std::vector<std::string> words{OSTREL_EXE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into `words`, which must not change from here on. execv needs the
    // closing null.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProcessOutput result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1; one whose execv failed exits with 127.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace projops_test
