/*
 * Carries asset records between the UI's JSON and the broker, which owns the files. Handlers that
 * change the project first ask the state machine's write guard and stop with its error before
 * sending anything; loading and scanning go straight to the broker. Each request is awaited, so a
 * reply is sent only after the broker has answered. Records cross as typed values on the UI side
 * and as JSON text in the save and load queries.
 */
#include "commands/project/assets/record_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_fsm/manager.hpp"
#include "broker/broker.hpp"
#include "commands/project/write_guard.hpp"
#include "util/path_component.hpp"

namespace commands::project::assets::records {
namespace {

// The guard's answer holds for the moment it is asked, so writers call it within the same command,
// ahead of their first broker request.
Result<void> writable(const ipc::Call& call) { return ensure_project_io_writable(call.service<app_fsm::FsmManager>()); }

const broker::BrokerState& broker_of(const ipc::Call& call) { return call.service<broker::BrokerState>(); }

Result<json::Value> cmd_load_assets(ipc::Call& call) {
    auto text = broker::send_and_await(broker_of(call), broker::query::LoadAssets{});
    if (!text) return err(text.error());
    // The broker answers with text; parsing it here means malformed records give an error instead
    // of reaching the UI.
    auto assets = types::ProjectAssets::from_json(*text);
    if (!assets) return err(assets.error());
    return assets->to_value();
}

Result<json::Value> cmd_save_asset(ipc::Call& call) {
    const auto& asset = call.record<types::AssetMetadata>("asset");
    if (auto ok = writable(call); !ok) return err(ok.error());
    // The record is filed under its own id, so the id in the query and the id inside the text
    // cannot differ.
    auto saved = broker::send_and_await(broker_of(call), broker::query::SaveAsset{{}, asset.id, asset.to_json()});
    if (!saved) return err(saved.error());
    return nullptr;
}

// Every entry is checked before the first request: a key that differs from its record's id
// would leave two files claiming one id, so the whole call is refused and nothing is written.
Result<json::Value> cmd_save_assets(ipc::Call& call) {
    const auto& assets = call.record<types::ProjectAssets>("assets");
    if (auto ok = writable(call); !ok) return err(ok.error());
    // Holds the serialised records between the two passes: the first loop checks and converts, the
    // second sends. Merging them would let a bad last entry fail after earlier ones were written.
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(assets.assets.size());
    for (const auto& [key, record] : assets.assets) {
        // For example, key "a1" holding a record with id "b2" is refused here.
        if (key != record.id) return err(fmt::format("Asset key {} does not match the record's id {}", key, record.id));
        if (!util::check_path_component(key))  // the record file is named by its id
            return err(fmt::format("Invalid asset id: {}", key));
        texts.emplace_back(key, record.to_json());
    }
    // Saves run one after another and stop at the first error; records saved before it stay saved,
    // since nothing here takes them back. An empty map sends no request and answers null.
    for (auto& [id, text] : texts) {
        auto saved = broker::send_and_await(broker_of(call), broker::query::SaveAsset{{}, id, std::move(text)});
        if (!saved) return err(saved.error());
    }
    return nullptr;
}

Result<json::Value> cmd_delete_asset(ipc::Call& call) {
    // Asked before the id is even read, so a project that may not be written gets the guard's
    // error.
    if (auto ok = writable(call); !ok) return err(ok.error());
    auto deleted = broker::send_and_await(broker_of(call), broker::query::DeleteAsset{{}, call.string("assetId")});
    if (!deleted) return err(deleted.error());
    return nullptr;
}

Result<json::Value> cmd_empty_trash(ipc::Call& call) {
    if (auto ok = writable(call); !ok) return err(ok.error());
    auto removed = broker::send_and_await(broker_of(call), broker::query::EmptyTrash{});
    if (!removed) return err(removed.error());
    // Unlike the saves, this passes the broker's own result back to the UI.
    return json::Value(*removed);
}

Result<json::Value> cmd_cleanup_unused_resources(ipc::Call& call) {
    if (auto ok = writable(call); !ok) return err(ok.error());
    auto count = broker::send_and_await(broker_of(call), broker::query::CleanupUnusedResources{});
    if (!count) return err(count.error());
    return *count;
}

// Only asks for a report, so it needs neither the write guard nor the manager service in its row.
Result<json::Value> cmd_scan_project_consistency(ipc::Call& call) {
    auto report = broker::send_and_await(broker_of(call), broker::query::ScanProjectConsistency{});
    if (!report) return err(report.error());
    return report->to_value();
}

}  // namespace

// A row lists the manager exactly when its handler calls writable(), which fetches that service. A
// new writing command needs it in its row as well.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::record_arg, ipc::service, ipc::Mode;
    const auto manager = service<app_fsm::FsmManager>("manager");
    const auto broker = service<broker::BrokerState>("brokerState");
    return {
        {"cmd_cleanup_unused_resources", Mode::Async, {manager, broker}, cmd_cleanup_unused_resources},
        {"cmd_delete_asset", Mode::Async, {arg("assetId", String), manager, broker}, cmd_delete_asset},
        {"cmd_empty_trash", Mode::Async, {manager, broker}, cmd_empty_trash},
        {"cmd_load_assets", Mode::Async, {broker}, cmd_load_assets},
        {"cmd_save_asset",
         Mode::Async,
         {record_arg("asset", ipc::read_record<types::AssetMetadata>), manager, broker},
         cmd_save_asset},
        {"cmd_save_assets",
         Mode::Async,
         {record_arg("assets", ipc::read_record<types::ProjectAssets>), manager, broker},
         cmd_save_assets},
        {"cmd_scan_project_consistency", Mode::Async, {broker}, cmd_scan_project_consistency},
    };
}

}  // namespace commands::project::assets::records
