// The asset census: a project's asset records as their readers and writers see them.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/asset.hpp"
#include "util/result.hpp"

namespace asset_census {

// The asset records of a project as every reader and writer of records sees them: the
// records found under "AssetMetadata" and "nodes" (keyed by the UUID ending the
// file name, else the record's id), plus what the cleanup needs to stay safe: record
// files and folders it could not read and the texts of record files that did not parse.
//
// Several files may carry one key. The record comes from one chosen file, and writes go
// back into that same file: "AssetMetadata/<key>.json" first, then any file under
// "AssetMetadata", then "nodes", and among equals the smallest path. Modification times
// play no part, so a write never moves the choice to another file.
struct AssetCensus {
    std::map<std::string, types::AssetMetadata> assets;
    // Per key, every file whose record was read under it, the chosen one first.
    std::map<std::string, std::vector<std::filesystem::path>> record_files;
    std::vector<std::string> unreadable;             // record files: the reader's failure, naming the file
    std::vector<std::string> unread_folders;         // folders not listed completely: "path: error"
    std::vector<std::string> unparsed_record_texts;  // from "AssetMetadata" only

    // Refuses, naming what was missed, when a record folder or record file could not be read:
    // a record never seen would leave the payload it names looking unused.
    Result<void> complete_for(std::string_view action) const;
};

Result<AssetCensus> take_asset_census(const std::filesystem::path& project_dir);

// One file of "AssetMetadata" or "nodes" read as the census reads it: a record under its key,
// the text of a file that is no record, or the reader's failure naming the file.
struct RecordFileReading {
    std::string key;
    std::optional<types::AssetMetadata> record;
    std::optional<std::string> unparsed_text;
    std::optional<std::string> unreadable;
};
RecordFileReading read_record_file(const std::filesystem::path& file, const std::filesystem::path& project_dir);

// Whether the census takes the record of `key` from `file` rather than from `current`.
bool preferred_record_file(const std::filesystem::path& file, const std::filesystem::path& current,
                           const std::string& key, const std::filesystem::path& record_folder);

}  // namespace asset_census
