/*
 * Drives ov-ipc in two ways and gathers its output as an OvIpcRun. The run functions write the
 * whole script to a file, start the tool through a shell and read its stdout to the end.
 * OvIpcSession forks it with a pipe on each side instead: send() writes lines, while a reader
 * thread splits stdout into lines, files the replies by command and wakes call(). The reader and
 * call() share that state under the mutex; finish() may read it without the lock because it has
 * joined the reader first.
 */
#include "support/ov_ipc.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/app_folders.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace test_support {

json::Value invoke(const std::string& name, json::Value args) {
    return json::Value{{"invoke", name}, {"args", std::move(args)}};
}

json::Value wait_for(const std::string& event, int count) {
    return json::Value{{"wait_for_event", event}, {"count", count}};
}

std::vector<json::Value> OvIpcRun::with_key(const std::string& key) const {
    std::vector<json::Value> out;
    for (const auto& line : lines)
        if (line.is_object() && line.contains(key)) out.push_back(line);
    return out;
}

// with_key() has already dropped lines that are no objects or lack the key, so the lookup below
// finds it.
std::vector<json::Value> OvIpcRun::replies(const std::string& command) const {
    std::vector<json::Value> out;
    for (const auto& line : with_key("reply"))
        if (line["reply"] == command) out.push_back(line);
    return out;
}

std::vector<json::Value> OvIpcRun::events(const std::string& event) const {
    std::vector<json::Value> out;
    for (const auto& line : with_key("event"))
        if (line["event"] == event) out.push_back(line);
    return out;
}

namespace {

// Inside single quotes the shell takes everything literally but the quote itself, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

OvIpcRun run_ov_ipc(const std::filesystem::path& root, const std::vector<json::Value>& script,
                    const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::vector<std::string>& prefix) {
    std::vector<std::string> lines;
    for (const auto& line : script) lines.push_back(line.dump());
    return run_ov_ipc_lines(root, lines, args, cwd, prefix);
}

OvIpcRun run_ov_ipc_lines(const std::filesystem::path& root, const std::vector<std::string>& lines,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::vector<std::string>& prefix) {
    const auto paths = app_folders_in(root);
    const auto input = root / "script.jsonl";
    const auto errors = root / "ov-ipc.stderr";
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    write_file(input, text);
    std::string quoted_args;
    for (const auto& arg : args) quoted_args += " " + shell_quoted(arg);
    std::string quoted_prefix;
    for (const auto& word : prefix) quoted_prefix += shell_quoted(word) + " ";
    // The shell opens the redirected files after this cd, so `root` must be absolute when `cwd` is
    // given.
    const std::string in_folder = cwd.empty() ? "" : "cd " + shell_quoted(cwd.string()) + " && ";
    // The prefix stands before env, so it runs with the same redirections, and its own error
    // messages land in the stderr file too.
    const std::string command = in_folder + quoted_prefix + "env OSTREL_DATA_DIR='" + paths.data_dir.string() +
                                "' OSTREL_LOG_DIR='" + paths.log_dir.string() + "' OSTREL_TEMP_DIR='" +
                                paths.temp_dir.string() + "' '" + OSTREL_OV_IPC_PATH + "'" + quoted_args + " < '" +
                                input.string() + "' 2> '" + errors.string() + "'";
    OvIpcRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A run that could not start keeps status -1 and has no lines.
    if (pipe == nullptr) return run;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderr_text = read_file(errors);
    run.all_output = out + run.stderr_text + read_file(paths.log_dir / "ostrel-vivividi.current.log");
    std::istringstream stream(out);
    // Text that is not JSON still takes its place in `lines` as a discarded value; with_key()
    // passes over it because it is no object.
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) run.lines.push_back(json::Value::parse(line, nullptr, false));
    return run;
}

OvIpcSession::OvIpcSession(const std::filesystem::path& root) : root_(root) {
    // A backend that ended early must fail the test on its answers, not kill it on a write.
    std::signal(SIGPIPE, SIG_IGN);
    const auto paths = app_folders_in(root);
    const std::string errors = (root / "ov-ipc.stderr").string();
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        // Inherited OSTREL_ settings are dropped so that only the three folders added below count.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && !name.starts_with("OSTREL_")) env.emplace_back(text);
    }
    env.push_back("OSTREL_DATA_DIR=" + paths.data_dir.string());
    env.push_back("OSTREL_LOG_DIR=" + paths.log_dir.string());
    env.push_back("OSTREL_TEMP_DIR=" + paths.temp_dir.string());
    // The pointers are taken once `env` is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = OSTREL_OV_IPC_PATH;
    char* argv[] = {program.data(), nullptr};
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // The child must not keep in[1]: while it held a write end of its own input, it would
        // never see that input end.
        for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed its copy of out[1], so the reader gets the end of the file once the
    // child's side is closed.
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread([this] { read_output(); });
}

OvIpcSession::~OvIpcSession() {
    if (!run_) (void)finish();
}

// A read may stop in the middle of a line, so the rest waits in `pending`. The chunks
// {"a":1}\n{"b" and :2}\n give one line after the first read and the second line after the next.
// Text after the last newline reaches out_ but not lines_.
void OvIpcSession::read_output() {
    char buffer[65536];
    std::string pending;
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::lock_guard lock(mutex_);
        out_.append(buffer, static_cast<std::size_t>(n));
        pending.append(buffer, static_cast<std::size_t>(n));
        // The erase in the loop header runs after `continue` too, so empty lines are also taken
        // off.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (end == 0) continue;
            lines_.push_back(json::Value::parse(pending.substr(0, end), nullptr, false));
            const auto& line = lines_.back();
            if (line.is_object() && line.contains("reply") && line["reply"].is_string())
                replies_[line["reply"].get<std::string>()].push_back(line);
        }
        changed_.notify_all();
    }
    // Wakes a call() whose reply can no longer come.
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// A pipe may take only part of the text, so the loop goes on from what was written.
void OvIpcSession::send(const json::Value& line) {
    const std::string text = line.dump() + "\n";
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // ended: the missing replies tell
        done += static_cast<std::size_t>(n);
    }
}

// Replies are matched by count: the second call of a command waits until two replies to it have
// come and answers the one at index 1. Only call() counts, so invoking the same command through
// send() as well would shift the pairing. calls_ is changed outside the mutex, so calls must come
// from one thread at a time.
json::Value OvIpcSession::call(const std::string& command, json::Value args) {
    const std::size_t nth = ++calls_[command];
    send(json::Value{{"invoke", command}, {"args", std::move(args)}});
    std::unique_lock lock(mutex_);
    const bool replied =
        changed_.wait_for(lock, std::chrono::minutes(3), [&] { return replies_[command].size() >= nth || ended_; });
    // The wait also ends when the output does, so the count is checked again.
    return replied && replies_[command].size() >= nth ? replies_[command][nth - 1] : json::Value();
}

// The order matters: closing the input tells ov-ipc to end, the join waits until all its output is
// read, and only then is the process reaped. A second call answers the saved run, which also keeps
// the destructor from finishing twice.
OvIpcRun OvIpcSession::finish() {
    if (run_) return *run_;
    ::close(input_);
    reader_.join();
    ::close(output_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    OvIpcRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.lines = lines_;
    run.stderr_text = read_file(root_ / "ov-ipc.stderr");
    run.all_output = out_ + run.stderr_text + read_file(app_folders_in(root_).log_dir / "ostrel-vivividi.current.log");
    run_ = run;
    return run;
}

}  // namespace test_support
