// What the view may show: our own pages only; links, URLs and paths go to the system's handlers.
#include "gtk/gtk_app_handle.hpp"

#include <cstdio>
#include <string_view>

namespace shell::gtk {
namespace {

// Asks the system's default handler to open the URI and turns GLib's error into a Result, freeing
// the error once its text is copied.
Result<void> launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "cannot open " + uri;
    if (error) g_error_free(error);
    return err(text);
}

}  // namespace

std::string GtkShell::current_uri() const {
    // The view is null after release_gtk, and its URI is null before a first load; both give an
    // empty string, which shows_our_page answers with false.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

bool GtkShell::shows_our_page() const { return current_uri().starts_with(config_.scheme + "://"); }

// The view stays on the application's own scheme; a link elsewhere opens in the system browser.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    // FALSE leaves other decisions, such as those about responses, to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // Only navigation in this view passes. A request for a new window is refused even for our own
    // scheme.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(shell->config_.scheme + "://"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (shell->trace_) std::fprintf(stderr, "ipc: kept the view on the application's page (%s)\n", uri ? uri : "");
    // Web links alone are handed on; other schemes are dropped without being opened.
    if (target.starts_with("https://") || target.starts_with("http://"))
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    // TRUE tells WebKit the decision has been made here.
    return TRUE;
}

Result<void> GtkShell::open_url(const std::string& url) { return launch_uri(url); }

Result<void> GtkShell::open_path(const std::filesystem::path& path) {
    GError* error = nullptr;
    // g_filename_to_uri accepts only absolute paths, so a relative one is first resolved against
    // the working directory.
    char* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error ? error->message : "cannot open " + path.string();
        if (error) g_error_free(error);
        return err(text);
    }
    auto opened = launch_uri(uri);
    g_free(uri);
    return opened;
}

}  // namespace shell::gtk
