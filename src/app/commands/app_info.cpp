/*
 * Answers commands from data the backend already holds: start-up times, legal texts, the format
 * version and two catalogs. The handlers do not depend on each other, and rows() ties each one to
 * the command name the UI calls.
 */
#include "commands/app_info.hpp"

#include "app_config/app_config.hpp"
#include "assets/asset_capability_catalog.hpp"
#include "editor_actions/editor_action_catalog.hpp"
#include "legal/legal_texts.hpp"
#include "migration/types.hpp"

namespace commands::app_info {

// Kept apart from greet so that the text can be produced without an ipc::Call.
std::string greeting(const std::string& name) { return "Hello, " + name + "! You've been greeted from C++!"; }

Result<json::Value> get_startup_timestamps(ipc::Call&) {
    // The reply has two numbers whatever has been set, because an unset time becomes 0: a boot
    // time of 5000 with no ready time yet gives [5000, 0].
    return json::Value::array(
        {app_config::BOOT_TIME_MS.get().value_or(0), app_config::CORE_READY_TIME_MS.get().value_or(0)});
}

Result<json::Value> get_legal_data(ipc::Call&) {
    const auto& terms = legal::terms_of_use();
    const auto& privacy = legal::privacy_policy();
    json::Value reply = json::Value::object();
    reply["terms_hash"] = terms.sha256_hex;
    reply["terms_content"] = std::string(terms.content);
    reply["privacy_hash"] = privacy.sha256_hex;
    reply["privacy_content"] = std::string(privacy.content);
    return reply;
}

Result<json::Value> greet(ipc::Call& call) { return json::Value(greeting(call.string("name"))); }

Result<json::Value> get_supported_format_version(ipc::Call&) { return json::Value(migration::SUPPORTED_VERSION); }

Result<json::Value> get_asset_capability_catalog(ipc::Call&) {
    return ::assets::capability_catalog::get_asset_capability_catalog();
}

Result<json::Value> get_editor_action_catalog(ipc::Call& call) {
    // A missing locale is passed on as an absent value, so the catalog code decides what it means.
    return editor_actions::get_editor_action_catalog_json(call.optional_string("locale"));
}

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode;
    // The string is the public name and may differ from the function's, as in the last row.
    return {
        {"get_legal_data", Mode::Sync, {}, get_legal_data},
        {"get_startup_timestamps", Mode::Sync, {}, get_startup_timestamps},
        {"greet", Mode::Sync, {arg("name", String)}, greet},
        {"get_asset_capability_catalog", Mode::Sync, {}, get_asset_capability_catalog},
        {"get_editor_action_catalog", Mode::Sync, {arg("locale", OptionalString)}, get_editor_action_catalog},
        {"cmd_get_supported_format_version", Mode::Sync, {}, get_supported_format_version},
    };
}

}  // namespace commands::app_info
