// The storage broker's requests: one struct per kind, each with its arguments and the
// one-shot `reply` on which the broker answers exactly once. `Value` names the reply's
// success type (void: success or the error text only).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assets/sources.hpp"
#include "data_check/repair_report.hpp"
#include "json/value.hpp"
#include "migration/types.hpp"
#include "runtime/oneshot.hpp"
#include "scan/scan.hpp"
#include "types/asset.hpp"
#include "types/asset_data.hpp"
#include "types/bind.hpp"
#include "types/project_metadata.hpp"
#include "util/result.hpp"

namespace broker {

template <class T>
using Reply = runtime::OneshotSender<Result<T>>;

template <class T>
struct Request {
    using Value = T;
    Reply<T> reply;
};

using IdList = std::vector<std::string>;

namespace query {
struct OpenProject : Request<types::ProjectMetadata> {
    std::string path;
};
struct CreateProject : Request<types::ProjectMetadata> {
    std::string path;
    std::string name;
};
struct CloseProject : Request<void> {};
struct RenameProject : Request<void> {
    std::string new_name;
};
struct EmptyTrash : Request<IdList> {};
struct ScanProjectConsistency : Request<scan::ScanReport> {};
struct CleanupUnusedResources : Request<std::uint32_t> {};
struct FindBindContainingNode : Request<std::optional<types::BindDescriptor>> {
    std::string node_id;
};
struct GetInitialNodeId : Request<std::optional<std::string>> {};
struct LoadNode : Request<json::Value> {
    std::string node_id;
};
struct SaveNode : Request<bool> {
    std::string node_id;
    json::Value content;
};
struct LoadBind : Request<std::string> {
    std::string bind_id;
};
struct SaveBind : Request<void> {
    std::string bind_id;
    std::string data;
};
struct LoadAssets : Request<std::string> {};
struct SaveAsset : Request<void> {
    std::string asset_id;
    std::string data;
};
struct DeleteAsset : Request<void> {
    std::string asset_id;
};
struct GetAssetData : Request<types::GetAssetDataResponse> {
    types::GetAssetDataRequest request;
};
struct SaveAssetData : Request<void> {
    std::string asset_id;
    std::vector<std::uint8_t> data;
};
struct LoadSettings : Request<json::Value> {};
struct SaveSettings : Request<void> {
    json::Value settings;
};
struct DeleteNode : Request<void> {
    std::string node_id;
};
struct ListBinds : Request<IdList> {};
struct LoadUiState : Request<json::Value> {};
struct SaveUiState : Request<void> {
    json::Value data;
};
struct LoadConvertSettings : Request<json::Value> {};
struct SaveConvertSettings : Request<void> {
    json::Value data;
};
struct LoadConfigFile : Request<json::Value> {
    std::string name;
};
struct SaveConfigFile : Request<void> {
    std::string name;
    json::Value data;
};
struct DeleteBind : Request<void> {
    std::string bind_id;
};
// Takes back the record and node file a failed call wrote for an asset id it made itself: they
// are what the call made, so they go without the check of what the project keeps (the record
// names its own node file).
struct DiscardNewAsset : Request<void> {
    std::string asset_id;
};
struct RegisterAsset : Request<types::AssetMetadata> {
    std::string input;
    std::string asset_type;
    std::optional<std::string> title;
};
struct SaveImageBinary : Request<types::AssetMetadata> {
    std::vector<std::uint8_t> data;
    std::string extension;
};
struct RenameAsset : Request<void> {
    std::string asset_id;
    std::string new_title;
};
struct InternalizeAsset : Request<types::AssetMetadata> {
    std::string asset_id;
};
struct ExternalizeAsset : Request<assets::PayloadChange> {
    std::string asset_id;
    std::string target_path;
    bool remove_original = false;
};
struct ReconnectAsset : Request<assets::PayloadChange> {
    std::string asset_id;
    std::string input;
    std::optional<bool> remove_previous_resource;  // none: removed unless nothing is at the new place
};
struct RunExport : Request<std::string> {
    std::string format;
    std::string target;
    std::string target_bind_id;
    IdList include_export_states;
    std::string export_name;
    std::optional<std::string> file_name;
    std::optional<std::string> encoding;
    std::optional<std::string> ruby_style;
    std::optional<std::string> local_path;
};
struct CheckProjectData : Request<data_check::RepairReport> {};
struct RepairProjectData : Request<data_check::RepairReport> {};
struct CheckMigrationNeeded : Request<std::optional<migration::MigrationPlan>> {};
struct MigrateProject : Request<migration::MigrationResult> {};
struct CheckNodeData : Request<data_check::RepairReport> {
    std::string node_id;
};
// Queued by the broker for itself when the download of an InternalizeAsset has finished: the
// record is committed in turn with every other request, and `requester` (the reply of the
// InternalizeAsset) gets the answer. Commands never send it.
struct CommitDownloadedAsset : Request<void> {
    std::filesystem::path project;
    assets::WebImport import;
    Reply<types::AssetMetadata> requester;
};
// Answered once every request queued before it has been served: the exit paths send it so
// that the process does not end in the middle of a save accepted just before.
struct Barrier : Request<void> {};
}  // namespace query

using Query =
    std::variant<query::OpenProject, query::CreateProject, query::CloseProject, query::RenameProject, query::EmptyTrash,
                 query::ScanProjectConsistency, query::CleanupUnusedResources, query::FindBindContainingNode,
                 query::GetInitialNodeId, query::LoadNode, query::SaveNode, query::LoadBind, query::SaveBind,
                 query::LoadAssets, query::SaveAsset, query::DeleteAsset, query::GetAssetData, query::SaveAssetData,
                 query::LoadSettings, query::SaveSettings, query::DeleteNode, query::ListBinds, query::LoadUiState,
                 query::SaveUiState, query::LoadConvertSettings, query::SaveConvertSettings, query::LoadConfigFile,
                 query::SaveConfigFile, query::DeleteBind, query::DiscardNewAsset, query::RegisterAsset,
                 query::SaveImageBinary, query::RenameAsset, query::InternalizeAsset, query::ExternalizeAsset,
                 query::ReconnectAsset, query::RunExport, query::CheckProjectData, query::RepairProjectData,
                 query::CheckMigrationNeeded, query::MigrateProject, query::CheckNodeData, query::CommitDownloadedAsset,
                 query::Barrier>;

}  // namespace broker
