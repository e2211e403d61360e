// The storage back-end interfaces behind the broker. Operations run synchronously on the
// caller's thread (the broker's task) and answer a value or the user-facing error text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value_fwd.hpp"
#include "sitter/project_path_slot.hpp"
#include "types/asset_data.hpp"
#include "util/result.hpp"

namespace sitter {

// Binds ("binds/<id>.json", stored as given) and manuscript nodes ("nodes/<id>.json").
class BinderSitter {
public:
    virtual ~BinderSitter() = default;
    virtual Result<json::Value> load_node(std::string_view id) = 0;
    // True when the file was written; false when it already held an equal content.
    virtual Result<bool> save_node(std::string_view id, const json::Value& content) = 0;
    virtual Result<void> delete_node(std::string_view id) = 0;
    virtual Result<std::string> load_bind(std::string_view id) = 0;
    virtual Result<void> save_bind(std::string_view id, std::string_view json_text) = 0;
    virtual Result<std::vector<std::string>> list_binds() = 0;
    virtual Result<void> delete_bind(std::string_view id) = 0;
};

// Asset records ("AssetMetadata/<id>.json") and their payload files.
class AssetSitter {
public:
    virtual ~AssetSitter() = default;
    // The asset list text {"assets": {id: record, ...}}.
    virtual Result<std::string> load_assets() = 0;
    virtual Result<void> save_asset(std::string_view id, std::string_view json_text) = 0;
    virtual Result<void> delete_asset(std::string_view id) = 0;
    virtual Result<types::GetAssetDataResponse> get_asset_data(const types::GetAssetDataRequest& request) = 0;
    virtual Result<void> save_asset_data(std::string_view id, const std::vector<std::uint8_t>& data) = 0;
};

// "project.json.zarn", "ui_state.json" and the files of "config", as untyped JSON values.
class SettingsSitter {
public:
    virtual ~SettingsSitter() = default;
    virtual Result<json::Value> load_settings() = 0;
    virtual Result<void> save_settings(const json::Value& value) = 0;
    virtual Result<json::Value> load_ui_state() = 0;
    virtual Result<void> save_ui_state(const json::Value& value) = 0;
    virtual Result<json::Value> load_convert_settings() = 0;
    virtual Result<void> save_convert_settings(const json::Value& value) = 0;
    virtual Result<json::Value> load_config_file(std::string_view name) = 0;
    virtual Result<void> save_config_file(std::string_view name, const json::Value& value) = 0;
};

// One set of back-ends over one shared slot; replaced whole when the project changes.
struct SitterSet {
    std::shared_ptr<BinderSitter> binder;
    std::shared_ptr<AssetSitter> asset;
    std::shared_ptr<SettingsSitter> settings;
    SharedSlot slot;  // the one they share
};

}  // namespace sitter
