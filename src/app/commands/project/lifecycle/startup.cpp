#include "commands/project/lifecycle/startup.hpp"

#include <filesystem>
#include <system_error>

#include "app_fsm/active_state.hpp"
#include "cli/cli.hpp"
#include "commands/project/lifecycle/sample_place.hpp"
#include "json/value.hpp"
#include "text/utf8.hpp"

namespace commands::project::lifecycle::startup {
namespace {

// A pending path is handed out once; without one the command line is read again on every
// call. The lock is held throughout, so a path arriving meanwhile waits for the next call.
Result<json::Value> get_startup_arg(ipc::Call& call) {
    return call.service<app_fsm::StartupPendingPath>().path.with([](std::optional<std::string>& pending) {
        std::optional<std::string> path = std::exchange(pending, std::nullopt);
        if (!path) {
            auto cli = cli::try_parse_cli();
            if (cli) path = cli->path;
        }
        return path ? json::Value(*path) : json::Value();
    });
}

Result<json::Value> cmd_get_sample_project_path(ipc::Call&) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return err(ec.message());
    auto place = prepare_sample_project_place(temp);
    if (!place) return std::unexpected(place.error());
    return json::Value("file://" + text::utf8::lossy(place->string()));
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using ipc::service, ipc::Mode;
    return {
        {"cmd_get_sample_project_path", Mode::Sync, {}, cmd_get_sample_project_path},
        {"get_startup_arg", Mode::Sync, {service<app_fsm::StartupPendingPath>("state")}, get_startup_arg},
    };
}

}  // namespace commands::project::lifecycle::startup
