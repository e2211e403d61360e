/*
 * Walks the two record folders of a project and gathers the asset records by key. Each JSON file
 * is read once and sorted into a record, a read failure or unparsed text; when files share a key,
 * a fixed ranking picks the one that supplies the record. Files that cannot be read are collected
 * and do not end the census, so a caller that needs the full picture has to ask complete_for
 * afterwards.
 */
#include "asset_census/asset_census.hpp"

#include "project_files/layout.hpp"
#include "project_files/read_text_file.hpp"
#include "types/uuid_filename.hpp"
#include "walk/tree_walk.hpp"

namespace asset_census {
namespace fs = std::filesystem;

namespace {

// Lower ranks win: the plain record file, then other record files, then node files.
int file_rank(const fs::path& file, const std::string& key, const fs::path& record_folder) {
    if (file == record_folder / (key + ".json")) return 0;
    const std::string parent = file.parent_path().native();
    // The added slash keeps a sibling folder such as "AssetMetadata2" from counting as part of
    // "AssetMetadata".
    return parent == record_folder.native() || parent.starts_with(record_folder.native() + "/") ? 1 : 2;
}

}  // namespace

// For a key k, "AssetMetadata/k.json" has rank 0 and beats "AssetMetadata/old/k.json" with rank 1,
// which beats "nodes/k.json" with rank 2. Equal ranks fall back to comparing the paths as text, so
// the choice does not depend on the order in which the walk meets the files.
bool preferred_record_file(const fs::path& file, const fs::path& current, const std::string& key,
                           const fs::path& record_folder) {
    const int a = file_rank(file, key, record_folder), b = file_rank(current, key, record_folder);
    return a != b ? a < b : file.native() < current.native();
}

// On return exactly one of record, unparsed_text and unreadable is set, and the key is filled in
// only together with a record.
RecordFileReading read_record_file(const fs::path& file, const fs::path& project_dir) {
    RecordFileReading reading;
    auto text = project_files::read_text_file(file, project_dir);
    if (!text) {
        reading.unreadable = std::move(text.error());
        return reading;
    }
    auto record = types::AssetMetadata::from_json(*text);
    if (!record) {
        reading.unparsed_text = std::move(*text);
        return reading;
    }
    // The key may come from the record's own id, so it is taken before the record is moved away.
    reading.key = types::extract_uuid_from_filename(file).value_or(record->id);
    reading.record = std::move(*record);
    return reading;
}

// Unread folders are checked before unread files, and only the first unreadable file is named in
// the message.
Result<void> AssetCensus::complete_for(std::string_view action) const {
    if (auto folders = walk::refuse_unread(unread_folders, action); !folders) return folders;
    if (unreadable.empty()) return {};
    return err(std::string(action) +
               " stopped: an asset record could not be read, so its payload cannot be told apart (" +
               unreadable.front() + ")");
}

Result<AssetCensus> take_asset_census(const fs::path& project_dir) {
    AssetCensus census;
    const fs::path record_folder = project_dir / project_files::layout::ASSET_METADATA;
    for (const char* folder_name : {project_files::layout::ASSET_METADATA, project_files::layout::NODES}) {
        const fs::path folder = project_dir / folder_name;
        const bool in_record_folder = folder == record_folder;
        auto walked = walk::walk_tree(folder, [&](const walk::Entry& entry) -> Result<void> {
            const fs::path& path = entry.path;
            if (path.extension() != ".json" || !entry.names_regular_file()) return {};
            auto reading = read_record_file(path, project_dir);
            if (reading.unreadable) {
                census.unreadable.push_back(std::move(*reading.unreadable));
                return {};
            }
            if (!reading.record) {
                if (in_record_folder) census.unparsed_record_texts.push_back(std::move(*reading.unparsed_text));
                return {};
            }
            const std::string& key = reading.key;
            auto& files = census.record_files[key];
            // Looking up a new key creates an empty list, so an empty list means that this is the
            // first file seen for the key.
            if (files.empty()) {
                files.push_back(path);
                census.assets.emplace(key, std::move(*reading.record));
            } else if (preferred_record_file(path, files.front(), key, record_folder)) {
                // The front of the list is the file whose record sits in assets, so both change
                // together. Files that lose stay behind it in the list.
                files.insert(files.begin(), path);
                census.assets[key] = std::move(*reading.record);
            } else {
                files.push_back(path);
            }
            return {};
        });
        if (!walked) return err(walked.error());
        census.unread_folders.insert(census.unread_folders.end(), walked->begin(), walked->end());
    }
    return census;
}

}  // namespace asset_census
