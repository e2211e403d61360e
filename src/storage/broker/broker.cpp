/*
 * Runs the broker's request loop and performs each kind of request. run takes requests from the
 * channel one by one, std::visit picks the Handler overload for the request's type, and the result
 * goes back through that request's own reply sender. Handler works on the broker's sitter set and
 * project path, which change together when a project is opened, created or closed. The other
 * requests go to the current sitters or to helpers that are given the project path. Only the loop
 * touches this state, so the handlers take no lock; a web download runs outside it and returns as
 * a request of its own.
 */
#include "broker/broker.hpp"

#include <fmt/format.h>

#include <system_error>

#include "broker/asset_requests.hpp"
#include "broker/project_requests.hpp"
#include "data_check/check.hpp"
#include "init/init.hpp"
#include "json/write.hpp"
#include "migration/migrate.hpp"
#include "project_files/layout.hpp"
#include "project_files/project_folders.hpp"
#include "removal/removal.hpp"
#include "sitter/local_asset_sitter.hpp"
#include "sitter/local_binder_sitter.hpp"
#include "sitter/local_settings_sitter.hpp"
#include "sitter/no_project.hpp"
#include "sitter/storage_io.hpp"
#include "stale_temporaries/stale_temporaries.hpp"
#include "util/os_error.hpp"
#include "util/path_component.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace layout = project_files::layout;

namespace broker {

namespace fs = std::filesystem;
namespace io = sitter::storage_io;

namespace {

// Serves both as the id the bind is saved under and as the id inside its text. Projects on disk
// carry this spelling, so a changed constant would no longer match their trash bind.
constexpr const char* TRASH_BIND_ID = "trush";

std::string strip_file_scheme(std::string path) {
    constexpr std::string_view scheme = "file://";
    if (path.starts_with(scheme)) path.erase(0, scheme.size());
    return path;
}

// The text of a bind without content. Callers pass the same id here and to save_bind, so the
// stored name and the id in the text agree.
std::string empty_bind_text(const std::string& id, const std::string& name) {
    json::Value bind = json::Value::object();
    bind["id"] = id;
    bind["name"] = name;
    bind["nodes"] = json::Value::object();
    bind["edges"] = json::Value::array();
    bind["primary_asset_ids"] = json::Value::array();
    return json::to_pretty(bind);
}

}  // namespace

// The two ends of one channel: the sender goes to the callers, the receiver stays with the broker.
// No project is open until OpenProject or CreateProject succeeds.
std::pair<BrokerState, ZarnBroker> ZarnBroker::start() {
    auto [sender, receiver] = runtime::mpsc::channel<Query>(REQUEST_CAPACITY);
    return {BrokerState{std::move(sender)}, ZarnBroker(build_null_sitters(), std::move(receiver))};
}

sitter::SitterSet ZarnBroker::build_null_sitters() {
    // The slot holds no path, but it is a real object shared by the three sitters, so the set has
    // the same shape with and without a project.
    auto slot = std::make_shared<const sitter::ProjectPathSlot>();
    return {std::make_shared<sitter::LocalBinderSitter>(slot), std::make_shared<sitter::LocalAssetSitter>(slot),
            std::make_shared<sitter::LocalSettingsSitter>(slot), slot};
}

// Each call makes a new const slot for its path. Sitters are therefore never pointed at another
// folder; changing project means replacing the whole set.
sitter::SitterSet ZarnBroker::build_local_sitters(const fs::path& path, sitter::KeptLearning learning) {
    auto slot = std::make_shared<const sitter::ProjectPathSlot>(path, learning);
    return {std::make_shared<sitter::LocalBinderSitter>(slot), std::make_shared<sitter::LocalAssetSitter>(slot),
            std::make_shared<sitter::LocalSettingsSitter>(slot), slot};
}

Result<void> ZarnBroker::create_project_dirs(const fs::path& path) {
    // The project folder comes first because the others lie inside it. The first failure ends the
    // work and is returned.
    if (auto made = io::ensure_folder(path, {}); !made) return made;
    for (const char* name : layout::FOLDERS) {
        if (auto made = io::ensure_folder(path / name, path); !made) return made;
    }
    return {};
}

// Performs one request; the broker's loop answers with what it returns.
struct ZarnBroker::Handler {
    // A reference, so a handler must not outlive its broker; run keeps it as a local.
    ZarnBroker& broker;

    // These accessors look the sitter up at each call, so a request after switch_to reaches the
    // new back-ends. They dereference without a check: the set must always hold all three.
    sitter::BinderSitter& binder() { return *broker.sitters_.binder; }
    sitter::AssetSitter& asset() { return *broker.sitters_.asset; }
    sitter::SettingsSitter& settings() { return *broker.sitters_.settings; }
    const std::optional<fs::path>& project() const { return broker.project_path_; }
    // Null for a set without a slot, so whatever receives this pointer has to accept null.
    removal::KeptIndex* kept() const { return broker.sitters_.slot ? broker.sitters_.slot->kept() : nullptr; }

    // The one place where a project becomes current. Sitters and path are replaced together, or
    // requests that use the path and requests that use the sitters would work on different
    // folders.
    void switch_to(sitter::SitterSet set, fs::path path) {
        broker.sitters_ = std::move(set);
        broker.project_path_ = std::move(path);
    }

    // Opens a project by loading its settings through a new sitter set that is not yet the
    // broker's. If they cannot be read or turned into metadata, the project open before stays open
    // and untouched.
    Result<types::ProjectMetadata> operator()(query::OpenProject& q) {
        fs::path path = strip_file_scheme(std::move(q.path));
        auto set = build_local_sitters(path, sitter::KeptLearning::Ahead);
        auto value = set.settings->load_settings();
        if (!value) return std::unexpected(value.error());
        auto metadata = types::ProjectMetadata::from_value(std::move(*value));
        if (!metadata) return std::unexpected(metadata.error());
        project_files::recognise_linked_folders(path);
        stale_temporaries::remove_stale_write_temporaries(path);
        // Last, because it moves the path that the calls above still read.
        switch_to(std::move(set), std::move(path));
        return metadata;
    }

    // Builds a new project on disk and then opens it. The broker switches only after the settings
    // and both binds are saved, so a failure at any step leaves the earlier project current.
    Result<types::ProjectMetadata> operator()(query::CreateProject& q) {
        fs::path path = strip_file_scheme(std::move(q.path));
        // Asked before the first folder is made, so a refused path is left as it was.
        if (auto ok = init::check_creatable(path); !ok) return std::unexpected(ok.error());
        if (auto made = create_project_dirs(path); !made) return std::unexpected(made.error());
        auto set = build_local_sitters(path, sitter::KeptLearning::Ahead);

        // Read once, so that both timestamps of a new project are equal.
        const std::string now = util::rfc3339_utc_now();
        types::ProjectMetadata metadata{
            util::new_uuid_v7_text(), "ostrel-novelist", "0.1.0", std::move(q.name), now, now};
        if (auto saved = set.settings->save_settings(metadata.to_value()); !saved)
            return std::unexpected(saved.error());
        // The id is needed twice, as the name to save under and inside the bind's text.
        const std::string main_id = util::new_uuid_v7_text();
        if (auto saved = set.binder->save_bind(main_id, empty_bind_text(main_id, "Main Bind")); !saved)
            return std::unexpected(saved.error());
        if (auto saved = set.binder->save_bind(TRASH_BIND_ID, empty_bind_text(TRASH_BIND_ID, "Trush")); !saved)
            return std::unexpected(saved.error());
        switch_to(std::move(set), std::move(path));
        return metadata;
    }

    Result<void> operator()(query::CloseProject&) {
        // Null sitters rather than empty pointers, since the accessors dereference whatever the
        // set holds.
        broker.sitters_ = build_null_sitters();
        broker.project_path_.reset();
        return {};
    }

    // Reads the settings, changes two keys and writes the whole value back, so the other keys in
    // the file survive a rename.
    Result<void> operator()(query::RenameProject& q) {
        auto value = settings().load_settings();
        if (!value) return std::unexpected(value.error());
        // Writing the value back unchanged would report a rename that did not happen.
        if (!value->is_object()) return err("The project settings in project.json.zarn are not a JSON object");
        (*value)["name"] = std::move(q.new_name);
        (*value)["updated_at"] = util::rfc3339_utc_now();
        return settings().save_settings(*value);
    }

    Result<std::optional<types::BindDescriptor>> operator()(query::FindBindContainingNode& q) {
        return project_requests::find_bind_containing_node(binder(), q.node_id);
    }

    Result<std::optional<std::string>> operator()(query::GetInitialNodeId&) {
        return project_requests::initial_node_id(binder());
    }

    Result<scan::ScanReport> operator()(query::ScanProjectConsistency&) {
        // Without a project the scan answers with an empty report, not an error; the cleanup below
        // likewise answers 0.
        if (!project()) return scan::ScanReport{};
        return scan::scan_project_consistency(*project());
    }

    Result<std::uint32_t> operator()(query::CleanupUnusedResources&) {
        if (!project()) return 0u;
        return scan::cleanup_unused_resources(*project());
    }

    Result<std::optional<migration::MigrationPlan>> operator()(query::CheckMigrationNeeded&) {
        if (!project()) return std::nullopt;
        return project_requests::check_migration_needed(*project());
    }

    Result<migration::MigrationResult> operator()(query::MigrateProject&) {
        // An empty result would report a migration that never ran.
        if (!project()) return err(sitter::NO_ACTIVE_PROJECT_PATH);
        return migration::migrate::run_migration(*project(), false, false);
    }

    // Both check the project file only; nothing is repaired.
    Result<data_check::RepairReport> operator()(query::CheckProjectData&) {
        if (!project()) return data_check::RepairReport{};
        return data_check::check_metadata(*project());
    }
    Result<data_check::RepairReport> operator()(query::RepairProjectData&) {
        if (!project()) return data_check::RepairReport{};
        return data_check::check_metadata(*project());
    }
    Result<data_check::RepairReport> operator()(query::CheckNodeData& q) {
        if (!project()) return data_check::RepairReport{};
        return project_requests::check_node_data(*project(), q.node_id);
    }

    Result<std::string> operator()(query::RunExport& q) {
        // Passes the optional path as it is, so run_export itself deals with the case of no open
        // project.
        return project_requests::run_export(project(), binder(), q, kept());
    }

    // Plain back-end requests: passed through unchanged.
    Result<void> operator()(query::Barrier&) { return {}; }
    Result<json::Value> operator()(query::LoadNode& q) { return binder().load_node(q.node_id); }
    Result<bool> operator()(query::SaveNode& q) { return binder().save_node(q.node_id, q.content); }
    Result<void> operator()(query::DeleteNode& q) { return binder().delete_node(q.node_id); }
    Result<std::string> operator()(query::LoadBind& q) { return binder().load_bind(q.bind_id); }
    Result<void> operator()(query::SaveBind& q) { return binder().save_bind(q.bind_id, q.data); }
    Result<IdList> operator()(query::ListBinds&) { return binder().list_binds(); }
    Result<void> operator()(query::DeleteBind& q) { return binder().delete_bind(q.bind_id); }
    Result<void> operator()(query::DiscardNewAsset& q) {
        if (!project()) return err(sitter::NO_ACTIVE_PROJECT_PATH);
        // The id becomes part of a path, so it goes through child_path; an id refused there ends
        // the request before anything is removed.
        auto node = util::child_path(*project() / layout::NODES, q.asset_id, ".json", "asset id");
        if (!node) return std::unexpected(node.error());
        // The node file and the metadata file share one file name in two folders, so the name
        // checked above serves for both.
        removal::discard_made(*project(), {*node, *project() / layout::ASSET_METADATA / node->filename()});
        return {};
    }
    Result<std::string> operator()(query::LoadAssets&) { return asset().load_assets(); }
    Result<void> operator()(query::SaveAsset& q) { return asset().save_asset(q.asset_id, q.data); }
    Result<void> operator()(query::DeleteAsset& q) { return asset().delete_asset(q.asset_id); }
    Result<types::GetAssetDataResponse> operator()(query::GetAssetData& q) { return asset().get_asset_data(q.request); }
    Result<void> operator()(query::SaveAssetData& q) { return asset().save_asset_data(q.asset_id, q.data); }
    Result<json::Value> operator()(query::LoadSettings&) { return settings().load_settings(); }
    Result<void> operator()(query::SaveSettings& q) { return settings().save_settings(q.settings); }
    Result<json::Value> operator()(query::LoadUiState&) { return settings().load_ui_state(); }
    Result<void> operator()(query::SaveUiState& q) { return settings().save_ui_state(q.data); }
    Result<json::Value> operator()(query::LoadConvertSettings&) { return settings().load_convert_settings(); }
    Result<void> operator()(query::SaveConvertSettings& q) { return settings().save_convert_settings(q.data); }
    Result<json::Value> operator()(query::LoadConfigFile& q) { return settings().load_config_file(q.name); }
    Result<void> operator()(query::SaveConfigFile& q) { return settings().save_config_file(q.name, q.data); }

    // Asset operations run by the broker itself (asset_requests.cpp).
    Result<IdList> operator()(query::EmptyTrash&) { return asset_requests::empty_trash(project(), kept()); }
    Result<types::AssetMetadata> operator()(query::RegisterAsset& q) { return asset_requests::run(project(), q); }
    Result<types::AssetMetadata> operator()(query::SaveImageBinary& q) { return asset_requests::run(project(), q); }
    Result<void> operator()(query::RenameAsset& q) { return asset_requests::run(project(), q); }
    Result<assets::PayloadChange> operator()(query::ExternalizeAsset& q) {
        return asset_requests::run(project(), q, kept());
    }
    Result<assets::PayloadChange> operator()(query::ReconnectAsset& q) {
        return asset_requests::run(project(), q, kept());
    }
    Result<types::AssetMetadata> operator()(query::InternalizeAsset& q) {
        // The sender is asked for with each request instead of being kept in the broker, where a
        // lasting sender of its own would stand in the way of the channel closing. It is empty
        // once the channel is closing, and the download then runs inside this request.
        return asset_requests::internalize(project(), q, broker.receiver_.sender(), broker.downloads_);
    }
    Result<void> operator()(query::CommitDownloadedAsset& q) { return asset_requests::commit_download(project(), q); }
};

// Queues a Barrier, which does nothing but get answered. The broker serves its queue in order and
// one at a time, so that answer shows that the earlier requests are done. A web download still
// running in its own task is not waited for, as its request has already left the queue.
bool wait_for_queued_requests(const BrokerState& state, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto [reply_tx, reply_rx] = runtime::oneshot<Result<void>>();
    query::Barrier barrier;
    barrier.reply = std::move(reply_tx);
    auto sender = state.sender;
    // The queue may be full, so waiting for room is bounded too.
    if (!sender.send_for(Query(std::move(barrier)), limit)) return false;
    // Only what is left of the limit: with 500 ms, of which 200 ms went on waiting for room, the
    // answer has 300 ms.
    return reply_rx.recv_for(deadline - std::chrono::steady_clock::now()).has_value();
}

// Callable only on an rvalue, because the loop uses the broker up: it returns when recv yields
// nothing more, and the receiver is then finished.
void ZarnBroker::run() && {
    Handler handler{*this};
    while (auto request = receiver_.recv()) {
        // Handlers get the request by reference and may move parts out of it, including its reply
        // sender. The request itself lives until the end of this round.
        std::visit(
            [&](auto& q) {
                using Answer = decltype(handler(q));
                // Each request type has its own Answer, so an exception becomes an error of
                // exactly the type that this request's reply carries.
                Answer answer = [&]() -> Answer {
                    try {
                        return handler(q);
                    } catch (const std::exception& e) {
                        // One failing request must not end the loop that serves every other.
                        return err(fmt::format("Storage request failed: {}", e.what()));
                    }
                }();
                // A requester that stopped waiting gets nothing; the work stays done. A request
                // that handed its reply on (a download) is answered when that work ends.
                (void)q.reply.send(std::move(answer));
            },
            *request);
    }
    project_path_.reset();
}

}  // namespace broker
