/*
 * Walks "AssetMetadata" and then "nodes" and gathers their JSON records into one map, while
 * `times` remembers the modification time behind each entry. A file that cannot be read or parsed
 * does not stop the walk, but one whose status cannot be queried fails the whole census.
 */
#include "builtin/project/scan/asset_census.hpp"

#include "builtin/project/read_text_file.hpp"
#include "builtin/project/types/uuid_filename.hpp"
#include "util/os_error.hpp"

namespace builtin::project::scan {
namespace fs = std::filesystem;

Result<AssetCensus> take_asset_census(const fs::path& project_dir) {
    AssetCensus census;
    std::map<std::string, fs::file_time_type> times;
    for (const char* folder_name : {"AssetMetadata", "nodes"}) {
        fs::path folder = project_dir / folder_name;
        bool record_folder = std::string_view(folder_name) == "AssetMetadata";
        std::error_code ec;
        // A missing folder is no error; a project with neither folder yields an empty census.
        if (!fs::is_directory(folder, ec)) continue;
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
            if (ec) {
                ec.clear();
                continue;
            }
            const fs::path& path = walk->path();
            if (!walk->is_regular_file(ec) || path.extension() != ".json") continue;
            auto text = read_text_file(path);
            if (!text) {
                census.unreadable.push_back(path.string() + ": " + text.error());
                continue;
            }
            auto record = types::AssetMetadata::from_json(*text);
            if (!record) {
                // Only unparsed texts from "AssetMetadata" are kept; a file under "nodes" that is
                // no record is passed over silently.
                if (record_folder) census.unparsed_record_texts.push_back(std::move(*text));
                continue;
            }
            std::string key = types::extract_uuid_from_filename(path).value_or(record->id);
            if (auto own = fs::symlink_status(path, ec); ec || own.type() == fs::file_type::none) {
                return err("IO error for operation on " + path.string() + ": " + util::os_error_text(ec));
            }
            fs::file_time_type time = fs::last_write_time(path, ec);
            if (ec) {
                // A file without a readable time is dated to the Unix epoch, so it wins over files
                // modified later than that.
                time = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
                ec.clear();
            }
            auto known = times.find(key);
            if (known == times.end()) {
                times.emplace(key, time);
                census.assets.emplace(key, std::move(*record));
            } else if (time < known->second) {
                // Only a strictly earlier time replaces the entry. With equal times the first file
                // met stays, so "AssetMetadata" prevails over "nodes". Time and record must change
                // together, or the next comparison would use the wrong file's time.
                known->second = time;
                census.assets[key] = std::move(*record);
            }
        }
    }
    return census;
}

}  // namespace builtin::project::scan
