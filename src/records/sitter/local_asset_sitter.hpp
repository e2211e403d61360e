// The local storage back-end of asset records and their payloads.
#pragma once
#include <filesystem>

#include "sitter/project_path_slot.hpp"
#include "sitter/sitters.hpp"

namespace sitter {

// Asset records in "AssetMetadata" and the payload files they name.
class LocalAssetSitter final : public AssetSitter {
public:
    explicit LocalAssetSitter(SharedSlot slot) : slot_(std::move(slot)) {}

    Result<std::string> load_assets() override;
    Result<void> save_asset(std::string_view id, std::string_view json_text) override;
    Result<void> delete_asset(std::string_view id) override;
    Result<types::GetAssetDataResponse> get_asset_data(const types::GetAssetDataRequest& request) override;
    Result<void> save_asset_data(std::string_view id, const std::vector<std::uint8_t>& data) override;

private:
    SharedSlot slot_;
};

// The MIME type the web view gets for a payload, from its file extension.
std::string mime_type_for(const std::filesystem::path& payload);

}  // namespace sitter
