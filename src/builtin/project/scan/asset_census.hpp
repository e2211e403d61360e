#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builtin/project/types/asset.hpp"
#include "errors/result.hpp"

namespace builtin::project::scan {

// The asset records of a project as the scan and the cleanup see them: the
// records found under "AssetMetadata" and "nodes" (keyed by the UUID ending the
// file name, else the record's id; the earliest-modified file wins a shared id),
// plus what the cleanup needs to stay safe: record files it could not read and
// the texts of record files that did not parse.
struct AssetCensus {
    std::map<std::string, types::AssetMetadata> assets;
    std::vector<std::string> unreadable;           // "path: error"
    std::vector<std::string> unparsed_record_texts;  // from "AssetMetadata" only
};

Result<AssetCensus> take_asset_census(const std::filesystem::path& project_dir);

}  // namespace builtin::project::scan
