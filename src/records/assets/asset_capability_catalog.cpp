/*
 * Holds the fixed table of asset types with the operations each one allows, answers questions
 * about it and exports it as JSON. The table is built afresh for each use, so no state is shared
 * between calls. kind_for and assert_path_op both rest on the search in capability_for and turn a
 * missing type into their own error message.
 */
#include "assets/asset_capability_catalog.hpp"
#include "project_files/layout.hpp"

#include <algorithm>

namespace assets::capability_catalog {

namespace {

// Blob types have all four flags on: the three path operations and the default display in the
// manager. Composite types have all four off.
AssetCapability blob_row(std::string asset_type) {
    return {std::move(asset_type), types::AssetKind::Blob, true, true, true, true};
}

AssetCapability composite_row(std::string asset_type) {
    return {std::move(asset_type), types::AssetKind::Composite, false, false, false, false};
}

}  // namespace

std::vector<AssetCapability> build_asset_capability_catalog() {
    return {
        blob_row("image"),        blob_row("video"),          blob_row("pdf"),       composite_row("toc"),
        composite_row("section"), composite_row("hierarchy"), composite_row("text"), composite_row("cjk"),
    };
}

std::optional<AssetCapability> capability_for(std::string_view asset_type) {
    // The loop keeps the temporary table alive until it ends, and the table belongs to this call
    // alone, so the matching row can be moved out.
    for (auto& row : build_asset_capability_catalog()) {
        if (row.asset_type == asset_type) return std::move(row);
    }
    return std::nullopt;
}

Result<types::AssetKind> kind_for(std::string_view asset_type) {
    auto row = capability_for(asset_type);
    if (!row) return err("Unknown asset type (not in capability catalog): " + std::string(asset_type));
    return row->kind;
}

// An operation name that is not one of the three fails like a forbidden one: "reconnect" passes
// for "image", while "reconnect" for "toc" and "rename" for "image" give the same kind of message.
Result<void> assert_path_op(std::string_view asset_type, std::string_view operation) {
    auto row = capability_for(asset_type);
    if (!row) return err("Unknown asset type for path ops: " + std::string(asset_type));
    const bool allowed = (operation == "reconnect" && row->reconnect) ||
                         (operation == "import_to_resources" && row->import_to_resources) ||
                         (operation == "export_from_resources" && row->export_from_resources);
    if (allowed) return {};
    return err("Path operation '" + std::string(operation) + "' is not allowed for asset type '" +
               std::string(asset_type) + "'");
}

bool is_resources_relative_path(std::string_view path) {
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    // The slash in the prefix keeps "resources2/a.png" out. The test is purely textual:
    // "resources\a.png" matches after the replacement, but "./resources/a.png" does not.
    return normalized == project_files::layout::RESOURCES ||
           normalized.starts_with(std::string(project_files::layout::RESOURCES) + "/");
}

// Entries keep the table's order. The operation names differ from those assert_path_op accepts:
// "importToResources" here is "import_to_resources" there, so a reader of this JSON has to
// translate them.
json::Value get_asset_capability_catalog() {
    auto types_array = json::Value::array();
    for (const auto& row : build_asset_capability_catalog()) {
        json::Value path_ops = {
            {"reconnect", row.reconnect},
            {"importToResources", row.import_to_resources},
            {"exportFromResources", row.export_from_resources},
        };
        json::Value entry = {
            {"assetType", row.asset_type},
            {"kind", std::string(types::to_string(row.kind))},
            {"showInManagerByDefault", row.show_in_manager_by_default},
            {"pathOps", std::move(path_ops)},
        };
        types_array.push_back(std::move(entry));
    }
    return json::Value{{"types", std::move(types_array)}};
}

}  // namespace assets::capability_catalog
