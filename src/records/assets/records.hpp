// The asset record layer: read one record or all of them, write a record back into the file
// it was read from, and empty the trash. Every operation takes the project folder and works
// synchronously on the calling task.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_census/asset_census.hpp"
#include "types/asset.hpp"
#include "util/result.hpp"

namespace removal {
class KeptIndex;
}

namespace assets {

namespace fs = std::filesystem;

// Asset id -> record. Callers must not rely on its order.
using AssetSet = std::map<std::string, types::AssetMetadata>;

// A record with the file it is read from and written back to.
struct RecordFile {
    types::AssetMetadata record;
    fs::path file;
};

// The record of `id` from the file the whole-set reader would take it from. Its own file,
// "AssetMetadata/<id>.json", always wins there, so it is read first and the folders are
// walked only when it is missing or unreadable. When no record is found, a file at its own
// place that cannot be read answers its read failure, else "Asset {id} not found".
Result<RecordFile> find_record(const fs::path& project, std::string_view id);

// The record of `id`: the file the whole-set reader would take it from, else
// "AssetMetadata/<id>.json" read as it is ("Asset metadata not found: {id}" when missing).
Result<types::AssetMetadata> load_asset(const fs::path& project, std::string_view id);

// Every record under "AssetMetadata" and "nodes"; unreadable and malformed files are passed
// over. When several files carry one id, "AssetMetadata/<id>.json" wins (see AssetCensus).
Result<AssetSet> load_assets(const fs::path& project);

// Writes the record (pretty JSON) into the file its id is read from, else
// "AssetMetadata/<id>.json". The folder must exist. Nothing in the record is changed.
Result<void> persist_asset_metadata(const fs::path& project, const types::AssetMetadata& record);

// Deletes every trashed record with its payload inside the project, unless the project keeps
// the payload for another record or a bind (see removal::payload_to_delete). A trashed record
// that a bind other than the trash shows stays whole. Answers the ids of the records deleted.
// Refused, deleting nothing, when a record folder, record file or bind could not be read or
// when a trashed record's path holds a control character. What keeps what is asked of `index`
// (the open project's) when there is one.
Result<std::vector<std::string>> empty_trash(const fs::path& project, removal::KeptIndex* index = nullptr);

// The record's pretty JSON text written into `file` (atomically); a failure names the file:
// "Cannot write \"<file>\": <system text>".
Result<void> write_record_file(const fs::path& file, const types::AssetMetadata& record);

}  // namespace assets
