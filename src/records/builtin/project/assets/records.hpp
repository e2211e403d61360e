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

#include "builtin/project/scan/asset_census.hpp"
#include "builtin/project/types/asset.hpp"
#include "util/beneath.hpp"
#include "util/result.hpp"

namespace builtin::project::assets {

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

// Deletes every trashed record with its payload inside the project, unless payload_to_delete
// spares the payload (another record shares it, a bind shows it). Answers the ids of the
// trashed records. Refused, deleting nothing, when a record folder or record file could not be
// read.
Result<std::vector<std::string>> empty_trash(const fs::path& project);

// The record's pretty JSON text written into `file` (atomically); a failure names the file:
// "Cannot write \"<file>\": <system text>".
Result<void> write_record_file(const fs::path& file, const types::AssetMetadata& record);

// The folders of the project a payload deletion may reach.
enum class PayloadFolders { Resources, ResourcesAndNodes };

// A payload file a deletion may remove, held by its open folder: the removal acts in the folder
// that was checked, whatever is renamed or swapped for a link meanwhile.
struct PayloadFile {
    fs::path place;  // the project's canonical folder joined with the file's path in it
    util::EntryBeneath entry;
};

// The one rule for deleting a payload: the file that deleting `stored`, the payload of the
// record under `key`, would remove. None when nothing is there, when it is a folder, when
// another record of the census (or the text of one that did not parse) names it, or when it is
// the node file of a chapter that a bind other than the trash shows. Refused when the census
// missed a record folder or file, when that bind question meets a bind it cannot read, when
// the path, once normalised, leaves `folders`, or when a link stands on the way. A link at the
// end is the file removed, never what it leads to.
Result<std::optional<PayloadFile>> payload_to_delete(const fs::path& project, const scan::AssetCensus& census,
                                                     std::string_view key, std::string_view stored,
                                                     PayloadFolders folders);

// Removes a file that payload_to_delete answered.
Result<void> remove_payload(const PayloadFile& file);

}  // namespace builtin::project::assets
