/*
 * Takes a snapshot of one node file by reading the project folder directly and joins it with the
 * state the caller passes in. The id is checked before it becomes part of a path, then the fields
 * are filled in steps: path, size and time, text hash, comparison. A file that is not there ends
 * the probe early with a normal answer, while a read or JSON failure ends it with an error and no
 * probe.
 */
#include "commands/project/nodes/disk_probe.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "text/utf8.hpp"
#include "util/path_component.hpp"
#include "util/siphash.hpp"

namespace layout = project_files::layout;

namespace commands::project::nodes {
namespace {

constexpr std::string_view FILE_SCHEME = "file://";

// An absent value becomes JSON null, so the answer has the same keys whether or not the file
// exists.
json::Value optional_value(const auto& value) { return value ? json::Value(*value) : json::Value(nullptr); }

// The file's "content" against the expected text's "content" (or the whole expected value).
Result<bool> expected_matches(const std::string& file_text, const std::string& expected_text) {
    auto on_disk = json::from_text<json::Value>(file_text);
    if (!on_disk) return err(on_disk.error());
    auto expected = json::parse(expected_text);
    if (!expected) return err(expected.error());
    // Stays null when the file is not an object or lacks the key, and the answer is then false
    // whatever was expected. Both pointers look into the two parsed values, which must outlive the
    // comparison.
    const json::Value* disk_content = nullptr;
    if (on_disk->is_object())
        if (auto it = on_disk->find(layout::NODE_CONTENT_KEY); it != on_disk->end()) disk_content = &*it;
    // An object that holds the key is compared by that key's value, anything else as a whole:
    // {"content": 5} and a plain 5 both ask whether the file's content is 5.
    const json::Value* wanted = &*expected;
    if (expected->is_object())
        if (auto it = expected->find(layout::NODE_CONTENT_KEY); it != expected->end()) wanted = &*it;
    return disk_content != nullptr && json::equal(*disk_content, *wanted);
}

}  // namespace

json::Value NodeDiskProbe::to_value() const {
    json::Value out = json::Value::object();
    out["node_id"] = node_id;
    out["project_io_state"] = project_io_state;
    out["file_exists"] = file_exists;
    out["file_path"] = file_path;
    out["file_len"] = optional_value(file_len);
    out["file_modified_ms"] = optional_value(file_modified_ms);
    out["disk_content_hash"] = optional_value(disk_content_hash);
    out["expected_matches_disk"] = optional_value(expected_matches_disk);
    out["exit_in_progress"] = exit_in_progress;
    return out;
}

Result<NodeDiskProbe> probe_node_disk(const std::string& node_id,
                                      const std::optional<std::string>& expected_content_json,
                                      const ProbeContext& context) {
    // Must come before the id is joined into a path: an id such as "../x" would lead out of the
    // nodes folder.
    if (auto plain = util::check_path_component(node_id, "node id"); !plain) return err(plain.error());
    NodeDiskProbe probe;
    probe.node_id = node_id;
    probe.project_io_state = context.project_io_state.value_or("unknown");
    if (!context.project_path) return err("No active project path");
    std::string_view folder = *context.project_path;
    if (folder.starts_with(FILE_SCHEME)) folder.remove_prefix(FILE_SCHEME.size());
    const auto file = std::filesystem::path(folder) / layout::NODES / (node_id + ".json");
    probe.file_path = text::utf8::lossy(file.native());
    probe.exit_in_progress = context.exit_in_progress;

    struct stat status {};
    // A failed stat is an answer, not an error: file_exists stays false and the optional fields
    // stay empty. What does not depend on the file is therefore filled in above.
    if (::stat(file.c_str(), &status) != 0) return probe;
    probe.file_exists = true;
    probe.file_len = static_cast<std::uint64_t>(status.st_size);
    // The field is unsigned, so negative seconds are left out. 12 s and 345,678,901 ns give 12 *
    // 1000 + 345 = 12345 ms.
    if (status.st_mtim.tv_sec >= 0)
        probe.file_modified_ms = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
                                 static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
    auto text = project_files::read_text_file(file, folder);
    if (!text) return err(text.error());
    probe.disk_content_hash = util::text_digest_hex(*text);
    // Without an expected text the field stays empty, so null means that nothing was compared and
    // false that the contents differ.
    if (expected_content_json) {
        auto matches = expected_matches(*text, *expected_content_json);
        if (!matches) return err(matches.error());
        probe.expected_matches_disk = *matches;
    }
    return probe;
}

}  // namespace commands::project::nodes
