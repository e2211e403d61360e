#include "app/second_instance.hpp"

#include "ipc/events.hpp"
#include "json/value.hpp"

namespace app {

void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
    // Nobody to tell when the UI cannot be reached.
    (void)app.emit(ipc::events::SINGLE_INSTANCE, json::Value(args));
}

}  // namespace app
