/*
 * Names the refused command in the error, so one body can serve many rows.
 */
#include "commands/not_available.hpp"

#include <fmt/format.h>

namespace commands {

Result<json::Value> not_available(ipc::Call& call) {
    return err(fmt::format("Command {} is not available yet", call.command()));
}

}  // namespace commands
