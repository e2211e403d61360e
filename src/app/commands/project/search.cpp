#include "commands/project/search.hpp"

#include "app_fsm/active_state.hpp"
#include "json/value.hpp"
#include "search/search.hpp"

namespace commands::project::search {
namespace {

// The path is copied and the lock released before any file is read: opening, closing and
// the state-change handling must not wait for a long search.
Result<json::Value> cmd_search_project(ipc::Call& call) {
    auto path = call.service<app_fsm::ActiveProjectPath>().path.with(
        [](const std::optional<std::string>& held) { return held; });
    if (!path) return std::unexpected(path.error());
    if (!*path) return err("No project is currently open");
    std::string folder = std::move(**path);
    constexpr std::string_view scheme = "file://";
    if (folder.starts_with(scheme)) folder.erase(0, scheme.size());
    return ::search::to_value(::search::search_project_content(folder, call.string("query")));
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_search_project",
         Mode::Async,
         {arg("query", String), service<app_fsm::ActiveProjectPath>("projectState")},
         cmd_search_project},
    };
}

}  // namespace commands::project::search
