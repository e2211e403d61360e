#include "app/run_events.hpp"

#include <fmt/format.h>

#include "app_fsm/active_state.hpp"
#include "commands/lifecycle.hpp"
#include "ipc/events.hpp"
#include "json/value.hpp"
#include "lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "text/utf8.hpp"
#include "util/hex.hpp"

namespace app {

namespace {

void on_exit_requested(shell::AppHandle& app, shell::RunEvent& event) {
    // A request while the orderly exit or a quit's shutdown runs waits for it: that one ends the
    // process itself once its hooks ran (within its own limits), its last log line and flush.
    if (writing_rhythm::EXIT_IN_PROGRESS.load() || commands::lifecycle::exit_request_shutdown_running()) {
        event.prevent_exit();
        return;
    }
    auto lifecycle = app.try_state<lifecycle::LifecycleManager>();
    if (!lifecycle || lifecycle->completed()) return;
    event.prevent_exit();
    app.spawn(
        [app = app.shared_from_this(), lifecycle] { commands::lifecycle::shutdown_on_exit_request(app, lifecycle); });
}

void on_opened(shell::AppHandle& app, const shell::RunEvent& event) {
    if (event.urls.empty()) return;
    auto path = file_url_to_path(event.urls.front());
    if (!path) return;
    if (auto pending = app.try_state<app_fsm::StartupPendingPath>())
        (void)pending->path.with([&](auto& slot) { slot = *path; });
    (void)app.emit(ipc::events::LOAD_PROJECT, json::Value(*path));
}

// The page is gone with its process, the project it showed is still open here: a page loaded
// again opens it as it opens a start-up path.
void on_page_restarting(shell::AppHandle& app, const shell::RunEvent& event) {
    logging::log(logging::LogLevel::Error, log_codes::LogCode::AppSystemStatus,
                 fmt::format("[Window] The page's process {}", event.reason));
    auto active = app.try_state<app_fsm::ActiveProjectPath>();
    auto pending = app.try_state<app_fsm::StartupPendingPath>();
    if (!active || !pending) return;
    const auto path = active->path.with([](const auto& slot) { return slot; });
    if (path && *path) (void)pending->path.with([&](auto& slot) { slot = **path; });
}

}  // namespace

std::optional<std::string> file_url_to_path(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = url.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    url.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '?' || url[i] == '#') break;
        if (url[i] == '%' && i + 2 < url.size() && util::hex_digit_value(url[i + 1]) >= 0 &&
            util::hex_digit_value(url[i + 2]) >= 0) {
            path += static_cast<char>(util::hex_digit_value(url[i + 1]) * 16 + util::hex_digit_value(url[i + 2]));
            i += 2;
        } else {
            path += url[i];
        }
    }
    // Bytes that are not UTF-8 become U+FFFD: the UI reads text.
    return text::utf8::lossy(path);
}

void handle_window_event(shell::AppHandle& app, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::CloseRequested || event.label != shell::MAIN_WINDOW_LABEL) return;
    event.prevent_close();
    (void)app.emit(ipc::events::APP_EXIT_REQUESTED, json::Value(nullptr));
}

void handle_run_event(shell::AppHandle& app, shell::RunEvent& event) {
    switch (event.kind) {
        case shell::RunEvent::Kind::ExitRequested: return on_exit_requested(app, event);
        case shell::RunEvent::Kind::Opened: return on_opened(app, event);
        case shell::RunEvent::Kind::PageRestarting: return on_page_restarting(app, event);
    }
}

}  // namespace app
