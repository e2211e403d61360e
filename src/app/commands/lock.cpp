#include "commands/lock.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "ipc/null_reply.hpp"
#include "lock/project_lock_manager.hpp"
#include "project_files/layout.hpp"
#include "sitter/storage_io.hpp"

namespace commands::lock {
namespace {

using ::lock::ProjectLockManager;

// A folder that holds no project is refused before the held lock goes, in the words its open
// would fail with: the page checks a folder this way before it lets the project on show go.
Result<json::Value> cmd_lock_project(ipc::Call& call) {
    const std::filesystem::path folder = call.string("path");
    if (folder.is_absolute()) {
        const auto settings = folder / project_files::layout::PROJECT_FILE;
        if (!sitter::storage_io::exists(settings))
            return std::unexpected(fmt::format("Settings file {} not found", sitter::storage_io::quoted(settings)));
    }
    return ipc::null_reply(call.service<::lock::ProjectLockManager>().lock_project(folder));
}

Result<json::Value> cmd_unlock_project(ipc::Call& call) {
    return ipc::null_reply(call.service<::lock::ProjectLockManager>().unlock_project());
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_lock_project",
         Mode::Sync,
         {arg("path", String), service<::lock::ProjectLockManager>("lockState")},
         cmd_lock_project},
        {"cmd_unlock_project", Mode::Sync, {service<ProjectLockManager>("lockState")}, cmd_unlock_project},
    };
}

}  // namespace commands::lock
