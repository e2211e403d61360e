// Runs the ov-ipc tool: the backend on the headless shell driven by JSON lines, as the web
// UI would drive it.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/value.hpp"

namespace test_support {

struct OvIpcRun {
    std::vector<json::Value> lines;  // every non-empty stdout line, parsed (discarded if not JSON)
    std::string stderr_text;         // the log's terminal lines among it
    std::string all_output;          // stdout, stderr and the log file, for log lines
    int status = -1;

    // The lines that are objects with that key, in output order.
    std::vector<json::Value> with_key(const std::string& key) const;
    // The replies of that command / the emitted events of that name, in output order.
    std::vector<json::Value> replies(const std::string& command) const;
    std::vector<json::Value> events(const std::string& event) const;
};

// Script lines: invoke a command; wait until `count` events of that name have come.
json::Value invoke(const std::string& name, json::Value args = json::Value::object());
json::Value wait_for(const std::string& event, int count = 1);

// Runs ov-ipc with the script on stdin, the application folders in `root` and `args` as its
// command line after the program; a non-empty `cwd` is its working folder, and `prefix` goes
// before the whole command (a read-only mount).
OvIpcRun run_ov_ipc(const std::filesystem::path& root, const std::vector<json::Value>& script,
                    const std::vector<std::string>& args = {}, const std::filesystem::path& cwd = {},
                    const std::vector<std::string>& prefix = {});
// The same with the lines given as raw text, for lines that are not (or not plain) JSON.
OvIpcRun run_ov_ipc_lines(const std::filesystem::path& root, const std::vector<std::string>& lines,
                          const std::vector<std::string>& args = {}, const std::filesystem::path& cwd = {},
                          const std::vector<std::string>& prefix = {});

// ov-ipc kept running while the test acts between its lines: each call waits for its reply,
// so that the test may change the backend's files at a known point of the run.
//   OvIpcSession session(dir.path());
//   session.call("wr_flush", {{"projectId", id}, {"debugTempId", ""}});   // {"reply":…,"ok":…}
//   std::filesystem::remove(dir / "data" / "statistics.db");
//   auto run = session.finish();                                           // shut down, ended
class OvIpcSession {
public:
    // Starts ov-ipc with the application folders in `root`.
    explicit OvIpcSession(const std::filesystem::path& root);
    ~OvIpcSession();  // finishes, when the test did not
    OvIpcSession(const OvIpcSession&) = delete;
    OvIpcSession& operator=(const OvIpcSession&) = delete;

    // One line, without waiting for what it does.
    void send(const json::Value& line);
    // Invokes the command and waits for its reply (the line with "reply" and "ok" or "err");
    // null when ov-ipc ended, or gave no reply for minutes.
    json::Value call(const std::string& command, json::Value args = json::Value::object());
    // Ends the input, waits until ov-ipc has shut the backend down and ended, and answers the run.
    OvIpcRun finish();

private:
    void read_output();

    std::filesystem::path root_;
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;  // stdout as read so far
    std::vector<json::Value> lines_;
    std::map<std::string, std::vector<json::Value>> replies_;  // per command, in output order
    bool ended_ = false;
    std::map<std::string, std::size_t> calls_;  // per command, the calls sent
    std::optional<OvIpcRun> run_;
};

}  // namespace test_support
