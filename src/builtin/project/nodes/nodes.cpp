/*
 * Renames a node by changing the title and update time in its record file under "AssetMetadata".
 * The file is found by the UUID in its name, checked to be a readable record, and then replaced in
 * a single atomic write, so a failure before that write leaves the stored record untouched.
 */
#include "builtin/project/nodes/nodes.hpp"

#include "builtin/project/read_text_file.hpp"
#include "builtin/project/types/asset.hpp"
#include "builtin/project/types/uuid_filename.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "util/atomic_write.hpp"
#include "util/timestamp.hpp"

namespace builtin::project::nodes {
namespace fs = std::filesystem;

namespace {

// Walks all subfolders and returns the first match in directory order, which is unspecified when
// several files carry the same UUID.
std::optional<fs::path> find_record_file(const fs::path& folder, const std::string& node_id) {
    std::error_code ec;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::nullopt;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (ec) {
            ec.clear();
            continue;
        }
        // Only a real file: writing through a link would replace the link.
        if (!fs::is_regular_file(walk->symlink_status(ec))) continue;
        // A name without a UUID gives an empty optional, which equals no id, so such files are
        // passed over.
        if (types::extract_uuid_from_filename(walk->path()) == node_id) return walk->path();
    }
    return std::nullopt;
}

}  // namespace

Result<void> rename_node(const fs::path& project_dir, const std::string& node_id, const std::string& new_title) {
    const std::string not_found = "Asset meta for id " + node_id + " not found";
    fs::path folder = project_dir / "AssetMetadata";
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return err(not_found);
    auto file = find_record_file(folder, node_id);
    if (!file) return err(not_found);

    auto text = read_text_file(*file);
    if (!text) return err(text.error());
    // Parsed even though the patch below works on the raw object: a file that is not a valid
    // record is refused instead of being rewritten.
    auto record = types::AssetMetadata::from_json(*text);
    if (!record) return err(record.error());

    std::string now = util::rfc3339_local_now();
    std::string output;
    auto value = json::parse(*text);
    if (value && value->is_object()) {
        // Patch the stored object so members this version does not know survive.
        (*value)["title"] = new_title;
        (*value)["updated_at"] = now;
        output = json::to_pretty(*value);
    } else {
        // Fallback when the second parser gives no object: the file is rebuilt from the record's
        // known members alone.
        record->title = new_title;
        record->updated_at = now;
        output = record->to_json();
    }
    return util::write_file_atomic(*file, output);
}

}  // namespace builtin::project::nodes
