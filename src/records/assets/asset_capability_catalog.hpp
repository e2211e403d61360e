// The fixed table of asset types: their storage kind, whether the asset manager
// shows them by default, and which path operations their files allow.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value_fwd.hpp"

#include "types/asset.hpp"
#include "util/result.hpp"

namespace assets::capability_catalog {

struct AssetCapability {
    std::string asset_type;
    types::AssetKind kind = types::AssetKind::Blob;
    bool show_in_manager_by_default = false;
    bool reconnect = false;
    bool import_to_resources = false;
    bool export_from_resources = false;

    bool operator==(const AssetCapability&) const = default;
};

// A fresh copy of the table, in table order.
std::vector<AssetCapability> build_asset_capability_catalog();

// The row named exactly `asset_type` (case-sensitive, no trimming).
std::optional<AssetCapability> capability_for(std::string_view asset_type);

// The kind of a catalogued type; an unknown type is an error naming it.
Result<types::AssetKind> kind_for(std::string_view asset_type);

// Succeeds when `asset_type` allows `operation` ("reconnect",
// "import_to_resources" or "export_from_resources").
Result<void> assert_path_op(std::string_view asset_type, std::string_view operation);

// True for "resources" and paths below it, with '\' read as '/'.
bool is_resources_relative_path(std::string_view path);

// The reply of the catalog command: {"types": [{"assetType", "kind",
// "showInManagerByDefault", "pathOps": {...}}, ...]}.
json::Value get_asset_capability_catalog();

}  // namespace assets::capability_catalog
