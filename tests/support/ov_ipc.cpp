#include "support/ov_ipc.hpp"

#include <cstdio>
#include <sstream>

#include <sys/wait.h>

#include "support/app_backend.hpp"
#include "support/temp_dir.hpp"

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
    const auto paths = app_paths_in(root);
    const auto input = root / "script.jsonl";
    const auto errors = root / "ov-ipc.stderr";
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    write_file(input, text);
    std::string quoted_args;
    for (const auto& arg : args) quoted_args += " " + shell_quoted(arg);
    std::string quoted_prefix;
    for (const auto& word : prefix) quoted_prefix += shell_quoted(word) + " ";
    const std::string in_folder = cwd.empty() ? "" : "cd " + shell_quoted(cwd.string()) + " && ";
    const std::string command = in_folder + quoted_prefix + "env OSTREL_DATA_DIR='" + paths.data_dir.string() +
                                "' OSTREL_LOG_DIR='" + paths.log_dir.string() + "' OSTREL_TEMP_DIR='" +
                                paths.temp_dir.string() + "' '" + OSTREL_OV_IPC_PATH + "'" + quoted_args + " < '" +
                                input.string() + "' 2> '" + errors.string() + "'";
    OvIpcRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderr_text = read_file(errors);
    run.all_output = out + run.stderr_text + read_file(paths.log_dir / "ostrel-vivividi.current.log");
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) run.lines.push_back(json::Value::parse(line, nullptr, false));
    return run;
}

}  // namespace test_support
