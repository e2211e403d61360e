/*
 * Keeps, returns and drops one JSON file per project. The three commands find it through the same
 * path function, and an error there ends the command before the file is touched. Saving and
 * loading put the nodes through the same check, so the page gets back only what a save would have
 * accepted. Loading leaves the file in place; the discard command is the one that removes it.
 */
#include "commands/recovery.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "shell/app_handle.hpp"
#include "util/atomic_write.hpp"
#include "util/path_component.hpp"

namespace commands::recovery {

namespace {

namespace fs = std::filesystem;

// Fails when the data folder cannot be found or `child_path` does not take the id.
Result<fs::path> recovery_file(const ipc::Call& call) {
    auto data = call.app().app_data_dir();
    if (!data) return std::unexpected(data.error());
    return util::child_path(*data / FOLDER, call.string("projectId"), ".json", "project id");
}

// Each document the page held: {"relPath": text, "content": text}.
Result<void> check_nodes(const json::Value& nodes) {
    if (!nodes.is_array()) return std::unexpected(std::string("nodes must be an array"));
    // An empty array passes, and further keys in a node are ignored. Each `contains` stands before
    // the lookup of its key, so a missing key is never looked up.
    for (const auto& node : nodes)
        if (!node.is_object() || !node.contains("relPath") || !node["relPath"].is_string() ||
            !node.contains("content") || !node["content"].is_string())
            return std::unexpected(std::string("each node must hold \"relPath\" and \"content\" as texts"));
    return {};
}

Result<json::Value> cmd_save_recovery(ipc::Call& call) {
    auto file = recovery_file(call);
    if (!file) return std::unexpected(file.error());
    const auto& nodes = call.json_value("nodes");
    // Checked before the folder is made, so a malformed call leaves an earlier recovery file as it
    // was.
    if (auto checked = check_nodes(nodes); !checked) return std::unexpected(checked.error());
    std::error_code error;
    // A folder that already exists sets no error.
    fs::create_directories(file->parent_path(), error);
    if (error)
        return std::unexpected(fmt::format("Cannot make \"{}\": {}", file->parent_path().string(), error.message()));
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    const json::Value kept{{"project_id", call.string("projectId")}, {"saved_at", now.count()}, {"nodes", nodes}};
    // The new file takes the place of the earlier one: its nodes come from this call alone and are
    // not merged with those kept before.
    if (auto written = util::write_file_atomic(*file, json::to_compact(kept)); !written)
        return std::unexpected(fmt::format("Cannot write \"{}\": {}", file->string(), written.error()));
    return json::Value(nullptr);
}

// The kept documents, or null when the project has none.
Result<json::Value> cmd_load_recovery(ipc::Call& call) {
    auto file = recovery_file(call);
    if (!file) return std::unexpected(file.error());
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        // Only a file that does not exist means nothing was kept. One that cannot be opened is an
        // error, so that kept documents are not taken for absent.
        if (errno == ENOENT) return json::Value(nullptr);
        return std::unexpected(fmt::format("Cannot read \"{}\": {}", file->string(), std::strerror(errno)));
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto kept = json::parse(text.str());
    // An empty file fails to parse and counts as damaged too. `project_id` and `saved_at` are not
    // tested, so a file without them still loads.
    if (!kept || !kept->is_object() || !kept->contains("nodes") || !check_nodes((*kept)["nodes"]))
        return std::unexpected(fmt::format("The recovery file \"{}\" is damaged", file->string()));
    return *kept;
}

Result<json::Value> cmd_discard_recovery(ipc::Call& call) {
    auto file = recovery_file(call);
    if (!file) return std::unexpected(file.error());
    std::error_code error;
    // Removing a file that is not there sets no error, so a second discard succeeds as well.
    fs::remove(*file, error);
    if (error) return std::unexpected(fmt::format("Cannot remove \"{}\": {}", file->string(), error.message()));
    return json::Value(nullptr);
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode;
    return {
        {"cmd_discard_recovery", Mode::Sync, {arg("projectId", String)}, cmd_discard_recovery},
        {"cmd_load_recovery", Mode::Sync, {arg("projectId", String)}, cmd_load_recovery},
        {"cmd_save_recovery", Mode::Sync, {arg("projectId", String), arg("nodes", Json)}, cmd_save_recovery},
    };
}

}  // namespace commands::recovery
