// The local storage back-end of a project's settings, UI state and configuration files.
#pragma once
#include "sitter/project_path_slot.hpp"
#include "sitter/sitters.hpp"

namespace sitter {

// "project.json.zarn", "ui_state.json" and the files of "config", read and written as they
// stand; typing them is the callers' business. Missing optional files load their defaults.
class LocalSettingsSitter final : public SettingsSitter {
public:
    explicit LocalSettingsSitter(SharedSlot slot) : slot_(std::move(slot)) {}

    Result<json::Value> load_settings() override;
    Result<void> save_settings(const json::Value& value) override;
    Result<json::Value> load_ui_state() override;
    Result<void> save_ui_state(const json::Value& value) override;
    Result<json::Value> load_convert_settings() override;
    Result<void> save_convert_settings(const json::Value& value) override;
    Result<json::Value> load_config_file(std::string_view name) override;
    Result<void> save_config_file(std::string_view name, const json::Value& value) override;

private:
    SharedSlot slot_;
};

}  // namespace sitter
