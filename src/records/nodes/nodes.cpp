#include "nodes/nodes.hpp"

#include "json/read.hpp"
#include "json/write.hpp"
#include "project_files/file_names.hpp"
#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "project_files/write_file.hpp"
#include "types/asset.hpp"
#include "types/uuid_filename.hpp"
#include "util/path_component.hpp"
#include "util/timestamp.hpp"
#include "walk/tree_walk.hpp"

namespace nodes {
namespace fs = std::filesystem;

namespace {

// Only a real file: writing through a link would replace the link.
bool plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// The record's own file by name first; the folder is walked only when it is not there.
Result<std::optional<fs::path>> find_record_file(const fs::path& folder, const std::string& node_id) {
    auto named = util::child_path(folder, node_id, ".json", "node id");
    if (named && plain_file(*named) && types::extract_uuid_from_filename(*named) == node_id) return *named;
    std::optional<fs::path> found;
    auto walked = walk::walk_tree(folder, [&](const walk::Entry& entry) -> Result<void> {
        if (!found && fs::is_regular_file(entry.own) && types::extract_uuid_from_filename(entry.path) == node_id)
            found = entry.path;
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    // An unread folder may hold the record: "not found" would be a guess.
    if (!found && !walked->empty()) return err("A folder could not be read completely (" + walked->front() + ")");
    return found;
}

}  // namespace

Result<void> rename_node(const fs::path& project_dir, const std::string& node_id, const std::string& new_title) {
    const std::string not_found = "Asset meta for id " + node_id + " not found";
    fs::path folder = project_dir / project_files::layout::ASSET_METADATA;
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return err(not_found);
    auto found = find_record_file(folder, node_id);
    if (!found) return err(found.error());
    if (!*found) return err(not_found);
    const fs::path file = **found;

    auto text = project_files::read_text_file(file, project_dir);
    if (!text) return err(text.error());
    auto record = types::AssetMetadata::from_json(*text);
    if (!record) return err(project_files::in_file(record.error(), file, project_dir));

    std::string now = util::rfc3339_local_now();
    std::string output;
    auto value = json::from_text<json::Value>(*text);
    if (value && value->is_object()) {
        // Patch the stored object so members this version does not know survive.
        (*value)["title"] = new_title;
        (*value)["updated_at"] = now;
        output = json::to_pretty(*value);
    } else {
        record->title = new_title;
        record->updated_at = now;
        output = record->to_json();
    }
    return project_files::write_project_file(file, output, project_dir);
}

}  // namespace nodes
