#include "commands/not_available.hpp"

#include <fmt/format.h>

namespace commands {

Result<app::json> not_available(app::Call& call) {
    return err(fmt::format("Command {} is not available yet", call.command()));
}

}  // namespace commands
