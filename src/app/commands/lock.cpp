#include "commands/lock.hpp"

#include "ipc/null_reply.hpp"
#include "lock/project_lock_manager.hpp"

namespace commands::lock {
namespace {

using builtin::project::lock::ProjectLockManager;

Result<json::Value> cmd_lock_project(ipc::Call& call) {
    return ipc::null_reply(call.service<ProjectLockManager>().lock_project(call.string("path")));
}

Result<json::Value> cmd_unlock_project(ipc::Call& call) {
    return ipc::null_reply(call.service<ProjectLockManager>().unlock_project());
}

}  // namespace

std::vector<ipc::CommandRow> rows() {
    using enum ipc::ArgType;
    using ipc::arg, ipc::service, ipc::Mode;
    return {
        {"cmd_lock_project",
         Mode::Sync,
         {arg("path", String), service<ProjectLockManager>("lockState")},
         cmd_lock_project},
        {"cmd_unlock_project", Mode::Sync, {service<ProjectLockManager>("lockState")}, cmd_unlock_project},
    };
}

}  // namespace commands::lock
