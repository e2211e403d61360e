/*
 * Carries node content between the web UI and the broker: a load turns the stored V-IR into a
 * Tiptap document, a save converts the document back, checks it and stores it. Saving and adding
 * first pass the write guard. A save also marks its progress on the extension runner's blackboard
 * and fires the export trigger when the broker answers true. Adding and probing collect their
 * inputs from the call and the shared state, then leave the work to add_node and probe_node_disk.
 * Saving and removing share one lane function, which orders them per node.
 */
#include "commands/project/nodes/node_commands.hpp"

#include <fmt/format.h>

#include "app_fsm/active_state.hpp"
#include "app_fsm/export_triggers.hpp"
#include "app_fsm/manager.hpp"
#include "background/extension_runner.hpp"
#include "behavior_tree/core/context.hpp"
#include "broker/broker.hpp"
#include "commands/lifecycle.hpp"
#include "commands/project/binds/bind_lock.hpp"
#include "commands/project/nodes/add_node.hpp"
#include "commands/project/nodes/disk_probe.hpp"
#include "commands/project/nodes/node_path.hpp"
#include "commands/project/write_guard.hpp"
#include "json/parse.hpp"
#include "logging/manager.hpp"
#include "model/tiptap.hpp"

namespace commands::project::nodes {
namespace {

namespace vrt_ir = model::vrt_ir;

constexpr const char* SAVE_IN_PROGRESS = "project_io.save.in_progress";
constexpr const char* SAVE_LAST_WAS_UPDATED = "project_io.save.last_was_updated";

// Without a log manager the message is dropped; the callers return their error either way.
void log_error(log_codes::LogCode code, std::string message) {
    if (auto log = logging::LogManager::instance())
        log->log_system(logging::LogLevel::Error, false, log_codes::value(code), std::string(log_codes::name(code)),
                        std::move(message));
}

// The save's marks on the trees' blackboard: in progress from the guard until the answer.
class SaveProgress {
public:
    explicit SaveProgress(std::shared_ptr<behavior_tree::core::Blackboard> blackboard)
        : blackboard_(std::move(blackboard)) {
        set(SAVE_IN_PROGRESS, true);
    }
    // A save that fails on the way is no longer in progress either.
    ~SaveProgress() {
        // Covers the early returns of cmd_save_node_content. The last_was_updated mark is not
        // touched, so it keeps the result of an earlier save.
        if (!answered_) set(SAVE_IN_PROGRESS, false);
    }
    // A copy would clear the mark in its own destructor while the save is still running.
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;

    // The result is set before the progress mark is cleared, so a reader that waits for the mark
    // to turn false finds the result already there.
    void answered(bool written) {
        set(SAVE_LAST_WAS_UPDATED, written);
        set(SAVE_IN_PROGRESS, false);
        // Keeps the destructor from clearing the mark a second time, when another save may have
        // set it.
        answered_ = true;
    }

private:
    void set(const char* key, bool value) {
        // A null blackboard is allowed: the save then runs the same, only unmarked.
        if (blackboard_) blackboard_->set(key, json::Value(value));
    }
    // Shared ownership keeps the blackboard alive until the save ends, even if the runner goes
    // first.
    std::shared_ptr<behavior_tree::core::Blackboard> blackboard_;
    bool answered_ = false;
};

// Null when no runner is registered, which SaveProgress accepts.
std::shared_ptr<behavior_tree::core::Blackboard> runner_blackboard(shell::AppHandle& app) {
    auto runner = app.try_state<background::ExtensionRunner>();
    return runner ? runner->blackboard() : nullptr;
}

// The editor document as the stored representation, each failing step logged.
Result<json::Value> content_to_store(const std::string& node_id, const std::string& content) {
    auto parsed = json::parse(content);
    if (!parsed) {
        // The log line adds the failing step and the node id; the caller gets the bare message.
        // The two steps below do the same.
        log_error(log_codes::LogCode::SaveNodeFailed,
                  fmt::format("cmd_save_node_content: JSON parse failed for node {}: {}", node_id, parsed.error()));
        return err(parsed.error());
    }
    auto stored = model::tiptap::normalize_content_to_vir_value(*parsed);
    if (!stored) {
        log_error(log_codes::LogCode::SaveNodeFailed,
                  fmt::format("cmd_save_node_content: Tiptap→V-IR conversion failed for node {}: {}", node_id,
                              stored.error()));
        return err(stored.error());
    }
    // Reads the converted value with the same function cmd_load_node_content uses, so a document
    // that it could not read back is refused before it reaches the broker. Only the verdict
    // counts: the parsed node is dropped and the value itself is stored.
    if (auto checked = vrt_ir::VrtIrNode::from_json_value(*stored); !checked) {
        log_error(log_codes::LogCode::SaveNodeFailed,
                  fmt::format("cmd_save_node_content: V-IR schema validation failed for node {}: {}", node_id,
                              checked.error()));
        return err(checked.error());
    }
    return stored;
}

// A bad path or a broker error is returned without logging here; a stored value that is not valid
// V-IR is logged with its node id first.
Result<json::Value> cmd_load_node_content(ipc::Call& call) {
    auto node_id = node_id_from_path(call.string("relPath"));
    if (!node_id) return err(node_id.error());
    auto stored = broker::send_and_await(call.service<broker::BrokerState>(), broker::query::LoadNode{{}, *node_id});
    if (!stored) return err(stored.error());
    auto node = vrt_ir::VrtIrNode::from_json_value(std::move(*stored));
    if (!node) {
        log_error(log_codes::LogCode::EditorLoadContentFailed,
                  fmt::format("cmd_load_node_content: V-IR parse failed for node {}: {}", *node_id, node.error()));
        return err(node.error());
    }
    return model::tiptap::vir_to_tiptap(*node);
}

Result<json::Value> cmd_save_node_content(ipc::Call& call) {
    // Stands before SaveProgress, so a refused save leaves the blackboard marks as they were.
    if (auto writable = ensure_project_io_writable(call.service<app_fsm::FsmManager>()); !writable)
        return err(writable.error());
    // Must be a named local above the first step that can fail: from here on, each early return
    // clears the mark through its destructor.
    SaveProgress progress(runner_blackboard(call.app()));
    auto node_id = node_id_from_path(call.string("relPath"));
    if (!node_id) return err(node_id.error());
    auto stored = content_to_store(*node_id, call.string("content"));
    if (!stored) return err(stored.error());
    auto updated = broker::send_and_await(call.service<broker::BrokerState>(),
                                          broker::query::SaveNode{{}, *node_id, std::move(*stored)});
    if (!updated) return err(updated.error());
    // Comes before the trigger, so whatever "on_save" starts finds this save already marked as
    // finished.
    progress.answered(*updated);
    // False is still a successful answer: the UI receives it, and no export is triggered.
    if (*updated)
        if (auto triggers = call.app().try_state<app_fsm::ExportTriggers>()) triggers->trigger("on_save");
    return json::Value(*updated);
}

Result<json::Value> cmd_remove_node_file(ipc::Call& call) {
    auto node_id = node_id_from_path(call.string("relPath"));
    if (!node_id) return err(node_id.error());
    auto removed = broker::send_and_await(call.service<broker::BrokerState>(), broker::query::DeleteNode{{}, *node_id});
    if (!removed) return err(removed.error());
    // The broker's own answer is dropped; the UI learns only that the call succeeded.
    return json::Value(nullptr);
}

// The lane of the node a call's "relPath" names, so that one node's writes keep their order.
// None for a path that names no node (the call fails on it).
std::optional<std::string> node_writes_lane(const shell::Payload& payload) {
    // This reads the raw payload, so the shape is tested step by step: a payload that is not JSON,
    // not an object or without a string "relPath" gets no lane.
    const auto* args = std::get_if<json::Value>(&payload);
    if (args == nullptr || !args->is_object()) return std::nullopt;
    auto path = args->find("relPath");
    if (path == args->end() || !path->is_string()) return std::nullopt;
    // The handlers parse the path with the same function, so the lane and the broker query agree
    // on the id.
    auto node_id = node_id_from_path(path->get_ref<const std::string&>());
    if (!node_id) return std::nullopt;
    // "nodes/abc.json" gives "node abc" for a save and for a removal alike, so the two keep their
    // order, while another node gets another lane.
    return "node " + *node_id;
}

Result<json::Value> cmd_probe_node_disk(ipc::Call& call) {
    ProbeContext context;
    context.project_io_state = call.service<app_fsm::FsmManager>().get_state("project_io");
    {
        // The inner block releases the lock as soon as the path is copied, so the file reading
        // below does not hold it.
        auto held = call.service<app_fsm::ActiveProjectPath>().path.lock();
        if (!held) return err(held.error());
        context.project_path = **held;
    }
    context.exit_in_progress = ::writing_rhythm::EXIT_IN_PROGRESS.load();
    auto probe = probe_node_disk(call.string("nodeId"), call.optional_string("expectedContentJson"), context);
    if (!probe) return err(probe.error());
    return probe->to_value();
}

Result<json::Value> cmd_add_node(ipc::Call& call) {
    // add_node does not check this itself, so the guard has to pass before it is called.
    if (auto writable = ensure_project_io_writable(call.service<app_fsm::FsmManager>()); !writable)
        return err(writable.error());
    // The order must follow the fields of AddNodeRequest: the last three share one type, so a swap
    // would still compile. A missing "bindId" passes here and is refused by add_node.
    AddNodeRequest request{call.string("title"), call.string("nodeType"), call.optional_string("parentId"),
                           call.optional_string("bindId"), call.optional_string("assetIdArg")};
    // The folder only identifies the project for the bind lock; the files are reached through the
    // broker.
    auto added = add_node(request, call.service<broker::BrokerState>(), binds::active_project_folder(call.app()));
    if (!added) return err(added.error());
    return added->to_value();
}

}  // namespace

// Names and types must match what the handlers ask of the call: an argument read with
// optional_string is listed as OptionalString. The lane function belongs to rows with a "relPath".
// cmd_add_node has none and relies on the bind lock that add_node holds.
std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_add_node",
         Mode::Async,
         {arg("title", String), arg("nodeType", String), arg("parentId", OptionalString), arg("bindId", OptionalString),
          arg("assetIdArg", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         cmd_add_node},
        {"cmd_load_node_content",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         cmd_load_node_content},
        {"cmd_probe_node_disk",
         Mode::Async,
         {arg("nodeId", String), arg("expectedContentJson", OptionalString), service<app_fsm::FsmManager>("manager"),
          service<app_fsm::ActiveProjectPath>("activePath")},
         cmd_probe_node_disk},
        {"cmd_remove_node_file",
         Mode::Async,
         {arg("relPath", String), service<broker::BrokerState>("brokerState")},
         cmd_remove_node_file,
         node_writes_lane},
        {"cmd_save_node_content",
         Mode::Async,
         {arg("relPath", String), arg("content", String), service<app_fsm::FsmManager>("manager"),
          service<broker::BrokerState>("brokerState")},
         cmd_save_node_content,
         node_writes_lane},
    };
}

}  // namespace commands::project::nodes
