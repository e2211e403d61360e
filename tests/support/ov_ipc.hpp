// Runs the ov-ipc tool: the backend on the headless shell driven by JSON lines, as the web
// UI would drive it.
#pragma once
#include <filesystem>
#include <string>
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

}  // namespace test_support
