/*
 * Checks a request for an activity aggregation and replies at once: a payload object with a string
 * project_id gets "aggregation_queued", anything else an error.
 */
#include "commands/background.hpp"

#include "background/extension_runner.hpp"
#include "writing_rhythm/manager.hpp"

namespace commands::background {
namespace {

Result<json::Value> background_run_aggregation(ipc::Call& call) {
    const auto& payload = call.json_value("payload");
    if (payload.is_object()) {
        auto project = payload.find("project_id");
        // Only the type is checked, so an empty string passes too.
        if (project != payload.end() && project->is_string()) return json::Value("aggregation_queued");
    }
    // Reached for a payload that is no object, a missing key and a non-string value alike.
    return err("project_id required");
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::Mode, ipc::service;
    return {
        {"background_run_aggregation",
         Mode::Async,
         {arg("payload", Json), service<::background::ExtensionRunner>("extensionRunner"),
          service<::writing_rhythm::WritingRhythmManager>("wrManager")},
         background_run_aggregation},
    };
}

}  // namespace commands::background
