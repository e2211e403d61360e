// What a node file holds on disk, read beside the storage broker, so the UI can confirm that a
// save reached the disk.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "json/value_fwd.hpp"
#include "util/result.hpp"

namespace commands::project::nodes {

struct NodeDiskProbe {
    std::string node_id;
    std::string project_io_state;  // the machine's state text, "unknown" without the machine
    bool file_exists = false;
    std::string file_path;
    std::optional<std::uint64_t> file_len;
    std::optional<std::uint64_t> file_modified_ms;  // none before the epoch
    std::optional<std::string> disk_content_hash;   // SipHash-1-3 of the file text
    std::optional<bool> expected_matches_disk;
    bool exit_in_progress = false;

    json::Value to_value() const;
};

// What the probe is given besides the node id: everything it reports that is not on disk.
struct ProbeContext {
    std::optional<std::string> project_io_state;
    std::optional<std::string> project_path;  // a leading "file://" is dropped
    bool exit_in_progress = false;
};

// Probes "nodes/<node_id>.json" of the project. `expected_content_json` is a whole node file or
// just a content value; it is compared with the file's "content" by JSON value equality.
// Errors: a node id that is not one plain file name, "No active project path", the file's read
// error, the JSON reader's message for either text.
Result<NodeDiskProbe> probe_node_disk(const std::string& node_id,
                                      const std::optional<std::string>& expected_content_json,
                                      const ProbeContext& context);

}  // namespace commands::project::nodes
