/*
 * Answers UI commands that need no open project: startup times, legal texts, a greeting, the
 * supported format version and two catalogs. Each body fetches its data from the module that owns
 * it and wraps it as JSON, keeping no state here.
 */
#include "commands/app_info.hpp"

#include "app_config/app_config.hpp"
#include "builtin/project/asset_capability_catalog.hpp"
#include "builtin/project/migration/types.hpp"
#include "importer/editor_action_catalog/editor_action_catalog.hpp"
#include "legal/legal_texts.hpp"

namespace commands::app_info {

std::string greeting(const std::string& name) { return "Hello, " + name + "! You've been greeted from C++!"; }

Result<json::Value> get_startup_timestamps(app::Call&) {
    // The order is boot time, then core ready time. A time that is not set yet becomes 0, so the
    // reply has two entries either way, for example [1000, 0] before the core is ready.
    return json::Value::array(
        {app_config::BOOT_TIME_MS.get().value_or(0), app_config::CORE_READY_TIME_MS.get().value_or(0)});
}

Result<json::Value> get_legal_data(app::Call&) {
    const auto& terms = legal::terms_of_use();
    const auto& privacy = legal::privacy_policy();
    json::Value reply = json::Value::object();
    // Each hash travels with its text, so the UI can compare hashes without comparing whole
    // documents.
    reply["terms_hash"] = terms.sha256_hex;
    reply["terms_content"] = std::string(terms.content);
    reply["privacy_hash"] = privacy.sha256_hex;
    reply["privacy_content"] = std::string(privacy.content);
    return reply;
}

Result<json::Value> greet(app::Call& call) { return json::Value(greeting(call.string("name"))); }

Result<json::Value> get_supported_format_version(app::Call&) {
    return json::Value(builtin::project::migration::SUPPORTED_VERSION);
}

Result<json::Value> get_asset_capability_catalog(app::Call&) {
    return builtin::project::asset_capability_catalog::get_asset_capability_catalog();
}

Result<json::Value> get_editor_action_catalog(app::Call& call) {
    return importer::editor_action_catalog::get_editor_action_catalog_json(call.optional_string("locale"));
}

}  // namespace commands::app_info
