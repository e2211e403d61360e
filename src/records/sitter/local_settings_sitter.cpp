/*
 * Loads and stores a project's JSON settings without interpreting them. Each operation takes a
 * reader on the shared slot, so the project path stays locked for reading until it returns, and
 * fails when no project is open. Loads of optional files go through load_or, which supplies a
 * default, while saves under the configuration folder go through save_in_config, which makes that
 * folder first.
 */
#include "sitter/local_settings_sitter.hpp"

#include <fmt/format.h>

#include "json/value.hpp"
#include "project_files/layout.hpp"
#include "sitter/no_project.hpp"
#include "sitter/storage_io.hpp"
#include "util/path_component.hpp"

namespace layout = project_files::layout;

namespace sitter {

namespace fs = std::filesystem;
namespace io = storage_io;

namespace {

// Builds the default for a list-like file: the key "cards" gives {"cards": []}.
json::Value object_with_empty_array(const char* key) {
    json::Value value = json::Value::object();
    value[key] = json::Value::array();
    return value;
}

// A missing file loads `fallback` without touching the disk.
Result<json::Value> load_or(const fs::path& file, const fs::path& project, json::Value fallback) {
    // Only a missing file takes the fallback. One that exists but cannot be read or parsed is an
    // error, so damaged settings are not mistaken for absent ones.
    if (!io::exists(file)) return fallback;
    return io::read_json(file, project);
}

// The name is checked before it is joined, because the path operator would keep ".." and let an
// absolute name replace the project folder. No extension is added: the caller's name must already
// carry it.
Result<fs::path> config_file(const fs::path& project, std::string_view name) {
    if (auto ok = util::check_path_component(name, "configuration file name"); !ok) return std::unexpected(ok.error());
    return project / layout::CONFIG / std::string(name);
}

// The configuration folder may not exist until the first save, so it is made here; the files
// directly in the project folder skip this step.
Result<void> save_in_config(const fs::path& file, const fs::path& project, const json::Value& value) {
    if (auto made = io::ensure_folder(file.parent_path(), project); !made) return std::unexpected(made.error());
    return io::write_json(file, value, project);
}

}  // namespace

// Unlike the optional files, the project file has no default: its absence is an error.
Result<json::Value> LocalSettingsSitter::load_settings() {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    const fs::path file = *reader.path() / layout::PROJECT_FILE;
    if (!io::exists(file)) return err(fmt::format("Settings file {} not found", io::quoted(file)));
    return io::read_json(file, *reader.path());
}

Result<void> LocalSettingsSitter::save_settings(const json::Value& value) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    return io::write_json(*reader.path() / layout::PROJECT_FILE, value, *reader.path());
}

// Without a stored state the answer is an empty object.
Result<json::Value> LocalSettingsSitter::load_ui_state() {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    return load_or(*reader.path() / layout::UI_STATE_FILE, *reader.path(), json::Value::object());
}

Result<void> LocalSettingsSitter::save_ui_state(const json::Value& value) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    return io::write_json(*reader.path() / layout::UI_STATE_FILE, value, *reader.path());
}

Result<json::Value> LocalSettingsSitter::load_convert_settings() {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    return load_or(*reader.path() / layout::CONFIG / "convert.json", *reader.path(), object_with_empty_array("cards"));
}

Result<void> LocalSettingsSitter::save_convert_settings(const json::Value& value) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    return save_in_config(*reader.path() / layout::CONFIG / "convert.json", *reader.path(), value);
}

// The name "convert.json" reaches the same file as load_convert_settings, but when that file is
// missing the default here is {"items": []} instead of {"cards": []}.
Result<json::Value> LocalSettingsSitter::load_config_file(std::string_view name) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = config_file(*reader.path(), name);
    if (!file) return std::unexpected(file.error());
    return load_or(*file, *reader.path(), object_with_empty_array("items"));
}

// A refused name returns before save_in_config, so it creates no folder.
Result<void> LocalSettingsSitter::save_config_file(std::string_view name, const json::Value& value) {
    auto reader = slot_->read();
    if (!reader.path()) return err(NO_ACTIVE_PROJECT_PATH);
    auto file = config_file(*reader.path(), name);
    if (!file) return std::unexpected(file.error());
    return save_in_config(*file, *reader.path(), value);
}

}  // namespace sitter
